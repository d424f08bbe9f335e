/*
 * Builds ZIP archives and install folders for tests, writing the ZIP format by hand so that even
 * unusual directories can be produced. A typical path is makeInstallFolder() to create an app on
 * disk, entriesOf() to turn it into entries and zipBytes() to pack those.
 * writeArchiveWithDirectoryOf() instead writes a file with a directory of any chosen length,
 * borrowing its single real entry from zipBytes(). Both writers depend on put16() and put32() for
 * the byte order and on exact record sizes for their offsets.
 */
#include "TestArchives.h"

#include "fakes/TempDir.h"
#include "updater/Release.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace pelmix::test {
namespace fs = std::filesystem;
namespace {

// The CRC-32 that ZIP uses, with a table built on the first call. Empty data gives 0, as the start
// value and the final XOR cancel out.
std::uint32_t crc32(const std::string& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight shifts handle the eight bits of one byte value in advance, so the loop over
            // the data needs one lookup per byte.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ZIP numbers are stored low byte first: 0x0800 is written as 00 08. Bits above the lowest 16 are
// dropped.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

// Local entries go straight to the output while their central records are gathered apart, because
// the directory has to follow all entries. Counts are cut to 16 bits and sizes to 32, so this is
// for small archives.
std::string zipBytes(const std::vector<ZipEntry>& entries) {
    std::string out, central;
    for (const ZipEntry& e : entries) {
        // Taken before the entry is written, as the central record must point to the start of its
        // local header. With a one-letter name and one byte of data, the next entry starts at 30 +
        // 1 + 1 = 32.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(e.data);
        const auto size = static_cast<std::uint32_t>(e.data.size());
        // Both headers hold these fields in the same order, so writing them in one place keeps the
        // two in agreement.
        auto common = [&](std::string& s) {
            put16(s, 20);     // version needed
            put16(s, 0x0800); // names are UTF-8
            put16(s, 0);      // stored
            put16(s, 0);      // time
            put16(s, 0x21);   // date: 1980-01-01
            put32(s, crc);
            // Compressed and plain size are equal because the data is stored as it is.
            put32(s, size);
            put32(s, size);
            put16(s, static_cast<std::uint32_t>(e.name.size()));
            put16(s, 0); // extra
        };
        put32(out, 0x04034b50);
        common(out);
        out += e.name;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20); // made on Unix, so the high half of the attributes is st_mode
        common(central);
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // A folder with mode 0755 gives 0x41ED0010: st_mode above, the DOS directory flag below.
        put32(central, e.mode << 16 | ((e.mode & S_IFMT) == S_IFDIR ? 0x10u : 0u));
        put32(central, offset);
        central += e.name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Records are streamed one at a time, so a directory of millions of entries never has to fit in
// memory.
void writeArchiveWithDirectoryOf(const fs::path& file, std::uint64_t entries, bool hiddenBehindLocator) {
    const auto put64 = [](std::string& out, std::uint64_t v) {
        put32(out, static_cast<std::uint32_t>(v));
        put32(out, static_cast<std::uint32_t>(v >> 32));
    };
    std::string out = zipBytes({{"Pelmix.app/f", S_IFREG | 0644, "x"}});
    // 22 is the end record, 46 the fixed part of a central record and 12 the length of
    // "Pelmix.app/f". What stays is 30 + 12 + 1 = 43 bytes, which is where the directory then
    // starts.
    out.resize(out.size() - 22 - (46 + 12)); // the local entry alone: its central record and end record go
    const std::uint64_t centralOffset = out.size();
    std::ofstream stream(file, std::ios::binary);
    stream << out;
    std::uint64_t centralSize = 0;
    std::string record;
    char name[32];
    const auto writeRecord = [&](std::uint64_t i) {
        // The number makes each name different. Up to eight digits the name has 20 characters and
        // the record 66 bytes.
        const int length = std::snprintf(name, sizeof name, "Pelmix.app/f%08llu", static_cast<unsigned long long>(i));
        record.clear();
        put32(record, 0x02014b50);
        put16(record, (3u << 8) | 20);
        put16(record, 20);
        put16(record, 0x0800);
        put16(record, 0);
        put16(record, 0);
        put16(record, 0x21);
        put32(record, 0x8cdc1683); // CRC-32 of "x"
        put32(record, 1);
        put32(record, 1);
        put16(record, static_cast<std::uint32_t>(length));
        put16(record, 0);
        put16(record, 0);
        put16(record, 0);
        put16(record, 0);
        put32(record, (S_IFREG | 0644u) << 16);
        // Every record points to offset 0, the one local entry in the file.
        put32(record, 0);
        record.append(name, static_cast<std::size_t>(length));
        stream << record;
        centralSize += record.size();
    };
    for (std::uint64_t i = 0; i < entries; ++i)
        writeRecord(i);
    // Hidden: the ZIP64 records name a directory of one entry after the large one, behind a locator that says
    // "0 disks"; the end record names the whole span from the large directory on.
    const std::uint64_t shownOffset = hiddenBehindLocator ? centralOffset + centralSize : centralOffset;
    // This has to come after shownOffset is computed, which is then the start of this extra
    // record. With 3 entries the large directory runs from 43 to 241 and this record from 241 to
    // 307.
    if (hiddenBehindLocator)
        writeRecord(entries);
    const std::uint64_t shownEntries = hiddenBehindLocator ? 1 : entries;
    const std::uint64_t zip64At = centralOffset + centralSize;
    // ZIP64 end record and locator, then the end record that points to them.
    std::string end;
    put32(end, 0x06064b50);
    // The size of the rest of this record: 56 bytes in all, less the signature and this field.
    put64(end, 44);
    put16(end, 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, shownEntries);
    put64(end, shownEntries);
    put64(end, zip64At - shownOffset);
    put64(end, shownOffset);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, zip64At);
    put32(end, hiddenBehindLocator ? 0 : 1);
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    if (hiddenBehindLocator) {
        // 56 and 20 are the ZIP64 end record and its locator. Counting them in makes the span
        // reach exactly to the end record, so its offset and size fit together: with 3 entries, 43
        // + 340 = 383.
        const std::uint64_t span = zip64At + 56 + 20 - centralOffset;
        put16(end, 1);
        put16(end, 1);
        put32(end, static_cast<std::uint32_t>(span));
        put32(end, static_cast<std::uint32_t>(centralOffset));
    } else {
        // All bits set means that the real value is in the ZIP64 record.
        put16(end, 0xFFFF);
        put16(end, 0xFFFF);
        put32(end, 0xFFFFFFFF);
        put32(end, 0xFFFFFFFF);
    }
    put16(end, 0);
    stream << end;
}

std::vector<ZipEntry> entriesOf(const fs::path& folder, const std::string& prefix) {
    std::vector<ZipEntry> entries{{prefix + "/", S_IFDIR | 0755, {}}};
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.push_back(entry.path());
    // Directory order varies between systems; sorting makes it fixed and puts a folder before its
    // contents.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        const std::string name = prefix + "/" + fs::relative(path, folder).generic_string();
        // Unlike stat, lstat describes a link itself, so a link to a folder isn't taken for a
        // folder.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        // Folders get a closing slash and a fixed 0755, whereas other entries keep their own mode.
        if (S_ISDIR(st.st_mode))
            entries.push_back({name + "/", S_IFDIR | 0755, {}});
        else
            entries.push_back({name, st.st_mode, readText(path)});
    }
    return entries;
}

fs::path makeInstallFolder(const fs::path& parent, const std::string& version, const std::string& bundleID,
                           const std::string& machine) {
    const fs::path app = parent / "Pelmix.app";
    fs::create_directories(app / "bin");
    fs::create_directories(app / "share" / "pelmix");
    // Called with --version, the script prints its version and exits. Otherwise it leaves a file
    // named "relaunched" in the app folder, by which a test can tell that it was started.
    writeText(app / "bin" / "pelmix", "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'Pelmix " + version +
                                          "'; exit 0; }\necho relaunched > \"$(dirname \"$0\")/../relaunched\"\n");
    // This is mode 0755; the execute bits let the script be run directly, and entriesOf() carries
    // them into an archive.
    fs::permissions(app / "bin" / "pelmix", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    // An empty machine stands for the current one, while an empty version leaves its key out
    // altogether.
    nlohmann::json info = {{"CFBundleIdentifier", bundleID},
                           {"machine", machine.empty() ? Release::machine() : machine}};
    if (!version.empty())
        info["CFBundleShortVersionString"] = version;
    writeText(app / "Info.json", info.dump(2));
    writeText(app / "share" / "pelmix" / "sounds.txt", "tap\n");
    return app;
}

} // namespace pelmix::test
