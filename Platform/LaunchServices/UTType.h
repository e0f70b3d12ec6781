// Uniform type identifiers: conformance, tags (extensions and MIME types) and
// descriptions, over the type table of TypeTable.h.
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFString.h>

#define kUTTagClassFilenameExtension CFSTR("public.filename-extension")
#define kUTTagClassMIMEType CFSTR("public.mime-type")
// Pasteboard type names of old: no table maps them here, so no identifier is
// ever preferred for one.
#define kUTTagClassNSPboardType CFSTR("com.apple.nspboard-type")

#define kUTTypeItem CFSTR("public.item")
#define kUTTypeContent CFSTR("public.content")
#define kUTTypeCompositeContent CFSTR("public.composite-content")
#define kUTTypeData CFSTR("public.data")
#define kUTTypeDirectory CFSTR("public.directory")
#define kUTTypeFolder CFSTR("public.folder")
#define kUTTypeVolume CFSTR("public.volume")
#define kUTTypeSymLink CFSTR("public.symlink")
#define kUTTypeAliasFile CFSTR("com.apple.alias-file")
#define kUTTypePackage CFSTR("com.apple.package")
#define kUTTypeBundle CFSTR("com.apple.bundle")
#define kUTTypeApplication CFSTR("com.apple.application")
#define kUTTypeApplicationBundle CFSTR("com.apple.application-bundle")
#define kUTTypeExecutable CFSTR("public.executable")
#define kUTTypeUnixExecutable CFSTR("public.unix-executable")
#define kUTTypeURL CFSTR("public.url")
#define kUTTypeFileURL CFSTR("public.file-url")
#define kUTTypeURLName CFSTR("public.url-name")
#define kUTTypeText CFSTR("public.text")
#define kUTTypePlainText CFSTR("public.plain-text")
#define kUTTypeUTF8PlainText CFSTR("public.utf8-plain-text")
#define kUTTypeUTF16PlainText CFSTR("public.utf16-plain-text")
#define kUTTypeRTF CFSTR("public.rtf")
#define kUTTypeRTFD CFSTR("com.apple.rtfd")
#define kUTTypeFlatRTFD CFSTR("com.apple.flat-rtfd")
#define kUTTypeHTML CFSTR("public.html")
#define kUTTypeXML CFSTR("public.xml")
#define kUTTypeSourceCode CFSTR("public.source-code")
#define kUTTypeImage CFSTR("public.image")
#define kUTTypePNG CFSTR("public.png")
#define kUTTypeJPEG CFSTR("public.jpeg")
#define kUTTypeGIF CFSTR("com.compuserve.gif")
#define kUTTypeTIFF CFSTR("public.tiff")
#define kUTTypeBMP CFSTR("com.microsoft.bmp")
#define kUTTypeICO CFSTR("com.microsoft.ico")
#define kUTTypeAppleICNS CFSTR("com.apple.icns")
#define kUTTypePDF CFSTR("com.adobe.pdf")
#define kUTTypeAudiovisualContent CFSTR("public.audiovisual-content")
#define kUTTypeAudio CFSTR("public.audio")
#define kUTTypeMovie CFSTR("public.movie")
#define kUTTypeVideo CFSTR("public.video")
#define kUTTypeArchive CFSTR("public.archive")
#define kUTTypeZipArchive CFSTR("public.zip-archive")
#define kUTTypeContact CFSTR("public.contact")
#define kUTTypeVCard CFSTR("public.vcard")
#define kUTTypeMessage CFSTR("public.message")
#define kUTTypeEmailMessage CFSTR("public.email-message")
#define kUTTypeWebArchive CFSTR("com.apple.webarchive")
#define kUTTypeInternetLocation CFSTR("com.apple.web-internet-location")

// A new identifier (owned) for the tag; a tag no type claims gives a dynamic
// identifier. NULL only for a NULL or unknown tag class or a NULL tag.
CFStringRef UTTypeCreatePreferredIdentifierForTag(CFStringRef inTagClass, CFStringRef inTag,
                                                 CFStringRef inConformingToUTI);
CFArrayRef UTTypeCreateAllIdentifiersForTag(CFStringRef inTagClass, CFStringRef inTag, CFStringRef inConformingToUTI);
// A new string (owned) with the type's preferred tag of the class; NULL when none.
CFStringRef UTTypeCopyPreferredTagWithClass(CFStringRef inUTI, CFStringRef inTagClass);
Boolean UTTypeConformsTo(CFStringRef inUTI, CFStringRef inConformsToUTI);
Boolean UTTypeEqual(CFStringRef inUTI1, CFStringRef inUTI2);
// A new string (owned); NULL when the type has no description.
CFStringRef UTTypeCopyDescription(CFStringRef inUTI);
Boolean UTTypeIsDeclared(CFStringRef inUTI);
Boolean UTTypeIsDynamic(CFStringRef inUTI);
