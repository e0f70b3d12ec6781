/*
 * Forwards compile, study, match and free calls to the PCRE library, passing options and result
 * codes through unchanged and casting its objects to and from the opaque types.
 */
#include <PCRE/PCRE.h>

#include <pcre.h>

// Our opaque types are the engine's own objects.
static pcre *Code(const PCRECode *code) { return reinterpret_cast<pcre *>(const_cast<PCRECode *>(code)); }
static pcre_extra *Extra(const PCREExtra *extra) {
  return reinterpret_cast<pcre_extra *>(const_cast<PCREExtra *>(extra));
}

PCRECode *PCRECompile(const char *pattern, int options, const char **errorMessage, int *errorOffset) {
  const char *message = nullptr;
  int offset = 0;
  pcre *code = pcre_compile(pattern, options, &message, &offset, nullptr);
  // A successful compile stores null here, so an old message in the caller's variable does not
  // survive.
  if (errorMessage) *errorMessage = message;
  if (errorOffset) *errorOffset = offset;
  return reinterpret_cast<PCRECode *>(code);
}

PCREExtra *PCREStudy(const PCRECode *code, int options, const char **errorMessage) {
  const char *message = nullptr;
  pcre_extra *extra = code ? pcre_study(Code(code), options, &message) : nullptr;
  if (errorMessage) *errorMessage = message;
  return reinterpret_cast<PCREExtra *>(extra);
}

int PCREExec(const PCRECode *code, const PCREExtra *extra, const char *subject, int length, int startOffset,
             int options, int *vector, int vectorCount) {
  // Null code or subject is answered before the engine is entered; extra may be null, which means
  // an unstudied pattern.
  if (!code || !subject) return PCRE_ERROR_NULL;
  return pcre_exec(Code(code), Extra(extra), subject, length, startOffset, options, vector, vectorCount);
}

void PCREFree(PCRECode *code) {
  if (code) pcre_free(Code(code));
}

void PCREFreeStudy(PCREExtra *extra) {
  if (extra) pcre_free_study(Extra(extra));
}
