// The 8-bit regular-expression engine behind names of our own, so that the
// library's code compiles without the engine's headers. Offsets are byte
// offsets into the subject bytes.
#pragma once

struct PCRECode;
struct PCREExtra;

enum : int {
  kPCRECaseless = 0x00000001,
  kPCREMultiline = 0x00000002,
  kPCREDotAll = 0x00000004,
  kPCREExtended = 0x00000008,
  kPCREUTF8 = 0x00000800,
};

// Results of PCREExec below 0.
enum : int {
  kPCREErrorNoMatch = -1,
};

// NULL when the pattern does not compile; errorMessage (static text) and
// errorOffset then say why and where.
PCRECode *PCRECompile(const char *pattern, int options, const char **errorMessage, int *errorOffset);
// NULL when studying found nothing to speed up, or failed (errorMessage set).
PCREExtra *PCREStudy(const PCRECode *code, int options, const char **errorMessage);
// The number of captured pairs filled in vector (1 for a match without groups,
// 0 when the vector was too small), or a negative error (kPCREErrorNoMatch).
int PCREExec(const PCRECode *code, const PCREExtra *extra, const char *subject, int length, int startOffset,
             int options, int *vector, int vectorCount);
void PCREFree(PCRECode *code);
void PCREFreeStudy(PCREExtra *extra);
