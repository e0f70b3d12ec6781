#include <Foundation/ZipArchive.h>

#include <CoreFoundation/CFLazyLibrary.h>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ziparchive {

namespace {

// The archive library (and the compression and cryptography libraries it
// needs) is loaded with the first archive written, not at every program's
// start.
#define ZIP_FUNCTIONS(F) \
  F(zip_strerror) F(zip_file_set_external_attributes) F(zip_file_set_mtime) \
  F(zip_source_file) F(zip_file_add) F(zip_source_free) \
  F(zip_source_buffer) F(zip_dir_add) F(zip_open) \
  F(zip_error_init_with_code) F(zip_error_strerror) F(zip_error_fini) \
  F(zip_discard) F(zip_register_progress_callback_with_state) F(zip_register_cancel_callback_with_state) \
  F(zip_close)
struct ZipFunctions {
  ZIP_FUNCTIONS(CF_LAZY_FUNCTION)
};

const ZipFunctions *Zip() {
  static const ZipFunctions *functions = CFLazyLibrary::Load<ZipFunctions>(
      "libzip.so.4", [](ZipFunctions &functions, void *handle) { return ZIP_FUNCTIONS(CF_LAZY_RESOLVE) true; });
  return functions;
}

// Names as they are on the disk: flagged UTF-8 only when they are, so that
// a name in another encoding reaches a reader as the bytes it was.
zip_flags_t NameEncoding(const std::string &name) {
  const auto *p = reinterpret_cast<const unsigned char *>(name.data());
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = p[i];
    const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > name.size()) return ZIP_FL_ENC_RAW;
    for (size_t k = 1; k < length; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return ZIP_FL_ENC_RAW;
    // Overlong forms and surrogates are no UTF-8 either.
    if ((length == 2 && c < 0xC2) || (length == 3 && c == 0xE0 && p[i + 1] < 0xA0) ||
        (length == 3 && c == 0xED && p[i + 1] >= 0xA0) || (length == 4 && c == 0xF0 && p[i + 1] < 0x90) ||
        (length == 4 && (c > 0xF4 || (c == 0xF4 && p[i + 1] >= 0x90))))
      return ZIP_FL_ENC_RAW;
    i += length;
  }
  return ZIP_FL_ENC_UTF_8;
}

struct Writer {
  zip_t *archive = nullptr;
  std::string error;

  bool Fail(const std::string &what) {
    if (error.empty()) error = what;
    return false;
  }
  bool FailZip(const std::string &what) { return Fail(what + ": " + Zip()->zip_strerror(archive)); }

  void SetAttributes(zip_int64_t index, const struct stat &st) {
    Zip()->zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(st.st_mode) << 16);
    Zip()->zip_file_set_mtime(archive, zip_uint64_t(index), st.st_mtime, 0);
  }

  bool AddFile(const std::string &path, const std::string &name, const struct stat &st) {
    zip_source_t *source = Zip()->zip_source_file(archive, path.c_str(), 0, -1);
    if (!source) return FailZip(path);
    const zip_int64_t index = Zip()->zip_file_add(archive, name.c_str(), source, NameEncoding(name));
    if (index < 0) {
      Zip()->zip_source_free(source);
      return FailZip(path);
    }
    SetAttributes(index, st);
    return true;
  }

  bool AddLink(const std::string &path, const std::string &name, const struct stat &st) {
    std::string target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return Fail(path + ": " + std::strerror(errno));
    target.resize(size_t(length));
    void *bytes = std::malloc(target.size() + 1);
    if (!bytes) return Fail(path + ": out of memory");
    std::memcpy(bytes, target.data(), target.size());
    zip_source_t *source = Zip()->zip_source_buffer(archive, bytes, target.size(), 1);
    if (!source) {
      std::free(bytes);
      return FailZip(path);
    }
    const zip_int64_t index = Zip()->zip_file_add(archive, name.c_str(), source, NameEncoding(name));
    if (index < 0) {
      Zip()->zip_source_free(source);
      return FailZip(path);
    }
    SetAttributes(index, st);
    return true;
  }

  bool AddFolder(const std::string &path, const std::string &name, const struct stat &st) {
    const zip_int64_t index = Zip()->zip_dir_add(archive, (name + "/").c_str(), NameEncoding(name));
    if (index < 0) return FailZip(path);
    SetAttributes(index, st);
    std::unique_ptr<DIR, int (*)(DIR *)> folder(opendir(path.c_str()), closedir);
    if (!folder) return Fail(path + ": " + std::strerror(errno));
    while (struct dirent *entry = readdir(folder.get())) {
      const std::string child = entry->d_name;
      if (child == "." || child == "..") continue;
      if (!Add(path + "/" + child, name + "/" + child, false)) return false;
    }
    return true;
  }

  // The item at the path; links are followed only for the items given.
  bool Add(const std::string &path, const std::string &name, bool follow) {
    struct stat st;
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
      return Fail(path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return AddFolder(path, name, st);
    if (S_ISREG(st.st_mode)) return AddFile(path, name, st);
    if (S_ISLNK(st.st_mode)) return AddLink(path, name, st);
    return true;  // no content to keep
  }
};

void ReportProgress(zip_t *, double done, void *state) {
  auto *progress = static_cast<const Progress *>(state);
  if (progress->progress) progress->progress(done);
}

int AskToStop(zip_t *, void *state) {
  auto *progress = static_cast<const Progress *>(state);
  return progress->stop && progress->stop() ? 1 : 0;
}

// Every entry gets a compression stream of its own, some 400 KB that the
// library allocates when the entry starts and frees when it ends. With the C
// library's default thresholds that memory went back to the system after
// each entry (a trim of the heap, or an unmapping) and came back as fresh
// pages for the next: page faults, and a flush of every processor's address
// cache for each entry, which made 10,000 small files take many times as long
// as their compression. Blocks up to 1 MiB are kept in the heap, and up to
// 8 MiB of free heap is kept rather than given back; larger blocks (images,
// file contents) are still mapped and unmapped on their own.
void KeepCompressionMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
  });
}

}  // namespace

Result Write(const std::string &path, const std::vector<Item> &items, const Progress &progress, std::string *error) {
  if (!Zip()) {
    if (error) *error = path + ": the archive library could not be loaded";
    return Result::Failed;
  }
  KeepCompressionMemory();
  Writer writer;
  int code = 0;
  writer.archive = Zip()->zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (!writer.archive) {
    zip_error_t reason;
    Zip()->zip_error_init_with_code(&reason, code);
    if (error) *error = path + ": " + Zip()->zip_error_strerror(&reason);
    Zip()->zip_error_fini(&reason);
    return Result::Failed;
  }
  bool added = true;
  for (const Item &item : items) {
    if (progress.stop && progress.stop()) {
      Zip()->zip_discard(writer.archive);
      return Result::Stopped;
    }
    if (!(added = writer.Add(item.path, item.name, true))) break;
  }
  if (!added) {
    Zip()->zip_discard(writer.archive);
    if (error) *error = writer.error;
    return Result::Failed;
  }
  Zip()->zip_register_progress_callback_with_state(writer.archive, 0.01, ReportProgress, nullptr,
                                            const_cast<Progress *>(&progress));
  Zip()->zip_register_cancel_callback_with_state(writer.archive, AskToStop, nullptr, const_cast<Progress *>(&progress));
  if (Zip()->zip_close(writer.archive) == 0) return Result::Written;
  // A closing that failed leaves the archive open: its temporary file goes.
  const bool stopped = progress.stop && progress.stop();
  if (error) *error = stopped ? std::string() : path + ": " + Zip()->zip_strerror(writer.archive);
  Zip()->zip_discard(writer.archive);
  return stopped ? Result::Stopped : Result::Failed;
}

}  // namespace ziparchive
