#pragma once

// Folder listings as full paths, the volume of a path and temporary file
// paths: the category NSFileManager(NSFileManagerUtilities).

class NSArray;
class NSError;
class NSFileManager;
class NSString;

namespace NSFileManagerUtilities {

// An empty file (written beside the path and renamed over it).
bool createFileAtPathError(NSFileManager *manager, const NSString *path, NSError **error);
// Without intermediate folders.
bool createDirectoryAtPathError(NSFileManager *manager, const NSString *path, NSError **error);
bool directoryExistsAtPath(NSFileManager *manager, const NSString *path);
// Full paths of the folder's entries, or of everything below it; an empty
// array (and the error) when the folder cannot be read.
NSArray *directoryContentsRecursiveError(NSFileManager *manager, const NSString *path, bool recursive,
                                         NSError **error);
NSArray *directoryContents(NSFileManager *manager, const NSString *path);
NSArray *directoryContentsError(NSFileManager *manager, const NSString *path, NSError **error);
// Of the main bundle's resource folder, or of a folder in it.
NSArray *resourceDirectoryContents(NSFileManager *manager, const NSString *subFolder);
bool moveItemAtPathToDirectoryError(NSFileManager *manager, const NSString *path, const NSString *folder,
                                    NSError **error);
// The root folder of the item's volume; nullptr when it cannot be told.
NSString *volumeForPath(NSFileManager *manager, const NSString *path);
// The temporary folder with a new UUID appended; nothing is created.
NSString *pathForTemporaryFile(NSFileManager *manager);

}
