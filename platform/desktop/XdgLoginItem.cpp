#include "platform/desktop/LoginItem.h"
#include "platform/files/Files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pelmix {
namespace {

std::filesystem::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config";
}

// The Exec key's quoting rules: an argument with reserved characters goes in double quotes, with '"', '`', '$'
// and '\' escaped by a backslash; a literal '%' is written "%%". The value is then escaped as a string value,
// which doubles every backslash.
std::string execValue(const std::string& argument) {
    std::string quoted;
    bool needsQuotes = argument.empty();
    for (char c : argument) {
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
            needsQuotes = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    if (needsQuotes)
        quoted = '"' + quoted + '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else
            value += c;
    }
    return value;
}

class XdgLoginItem final : public LoginItem {
public:
    XdgLoginItem(const std::string& bundleID, std::filesystem::path executable)
        : file_(configHome() / "autostart" / (bundleID + ".desktop")), executable_(std::move(executable)) {}

    bool isEnabled() const override {
        std::ifstream in(file_);
        if (!in)
            return false;
        std::string line;
        while (std::getline(in, line))
            if (line == "Hidden=true")
                return false;
        return true;
    }

    std::optional<std::string> setEnabled(bool enabled) override {
        std::error_code error;
        if (!enabled) {
            if (!std::filesystem::remove(file_, error) && error)
                return error.message();
            return std::nullopt;
        }
        std::filesystem::create_directories(file_.parent_path(), error);
        if (error)
            return error.message();
        std::ostringstream entry;
        entry << "[Desktop Entry]\nType=Application\nName=Pelmix\nExec=" << execValue(executable_.string())
              << "\nX-GNOME-Autostart-enabled=true\n";
        return writeFileAtomically(file_, entry.str());
    }

private:
    std::filesystem::path file_;
    std::filesystem::path executable_;
};

} // namespace

std::unique_ptr<LoginItem> makeLoginItem(const std::string& bundleID, const std::filesystem::path& executable) {
    return std::make_unique<XdgLoginItem>(bundleID, executable);
}

} // namespace pelmix
