/*
 * Packs an install folder into a deflate-compressed zip through libarchive. The whole tree is
 * listed and sorted before the output is opened; then each path gets a header, and regular files
 * stream their bytes after it. A failure returns at once with a text and can leave a partial
 * archive at the output path.
 */
#include "updater/ReleaseArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace pelmix::ReleaseArchive {
namespace fs = std::filesystem;

std::optional<std::string> write(const fs::path& bundle, const fs::path& archivePath) {
    std::error_code ec;
    std::vector<fs::path> paths{bundle};
    for (auto it = fs::recursive_directory_iterator(bundle, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        paths.push_back(it->path());
    if (ec)
        return "can't list " + bundle.string() + ": " + ec.message();
    // The bundle stays first and a folder sorts before what it holds. Sorting also makes the entry
    // order independent of the order in which the file system lists them.
    std::sort(paths.begin() + 1, paths.end());

    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_zip_set_compression_deflate(a.get()) != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), archivePath.c_str()) != ARCHIVE_OK)
        return "can't write " + archivePath.string();
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    for (const fs::path& path : paths) {
        struct stat st {};
        // lstat doesn't follow links, so a symbolic link ends the packing instead of being
        // replaced by its target.
        if (::lstat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            return path.string() + " is not a folder or a regular file";
        const std::string relative = fs::relative(path, bundle).generic_string();
        const std::string name = "Pelmix.app" + (relative == "." ? std::string() : "/" + relative);
        archive_entry_clear(entry.get());
        archive_entry_set_pathname(entry.get(), S_ISDIR(st.st_mode) ? (name + "/").c_str() : name.c_str());
        archive_entry_set_filetype(entry.get(), S_ISDIR(st.st_mode) ? AE_IFDIR : AE_IFREG);
        // Write permission for group and others and the set-id bits are dropped: 0775 is stored as
        // 0755, 0664 as 0644.
        archive_entry_set_perm(entry.get(), st.st_mode & 0755);
        archive_entry_set_size(entry.get(), S_ISDIR(st.st_mode) ? 0 : st.st_size);
        archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            return std::string("can't write ") + name + ": " + archive_error_string(a.get());
        if (S_ISDIR(st.st_mode))
            continue;
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(65536);
        // The last, short read fails but still leaves bytes in the buffer, which gcount reports. A
        // file of 70000 bytes is written as 65536, then 4464.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            if (archive_write_data(a.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) < 0)
                return std::string("can't write ") + name + ": " + archive_error_string(a.get());
        if (!in.eof())
            return "can't read " + path.string();
    }
    // Closing writes the zip's central directory, so it's checked here; the deleter would discard
    // a failure.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return "can't finish " + archivePath.string();
    return std::nullopt;
}

} // namespace pelmix::ReleaseArchive
