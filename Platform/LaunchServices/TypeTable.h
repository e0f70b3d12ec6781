// The table of uniform type identifiers behind the UTType and Launch Services
// calls: each type with the types it conforms to, its file-name extensions,
// MIME types and description. Extensions and MIME types the table does not
// know are asked of the shared MIME database, which gives a dynamic type.
#pragma once

#include <string>
#include <vector>

namespace launchservices {

// The preferred type for an extension (case-insensitive) or a MIME type, among
// the types that conform to conformingTo when it is not empty. Never empty:
// a tag no type claims gives a dynamic type ("dyn." ...).
std::string PreferredTypeForExtension(const std::string &extension, const std::string &conformingTo = "");
std::string PreferredTypeForMIMEType(const std::string &mimeType, const std::string &conformingTo = "");

// True when type is conformsTo or conforms to it through the chain.
bool TypeConformsTo(const std::string &type, const std::string &conformsTo);
// The type and every type it conforms to, each once: the type first, then
// its parents before theirs.
std::vector<std::string> TypeConformances(const std::string &type);
bool TypeIsDeclared(const std::string &type);
bool TypeIsDynamic(const std::string &type);

// Empty when the type has none.
std::string PreferredExtension(const std::string &type);
std::string PreferredMIMEType(const std::string &type);
std::vector<std::string> AllExtensions(const std::string &type);
std::string TypeDescription(const std::string &type);
// The names of the freedesktop icon theme for the type, most specific first.
std::vector<std::string> TypeIconNames(const std::string &type);

}
