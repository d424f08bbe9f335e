#include "platform/desktop/LoginItem.h"
#include "platform/files/Files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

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


std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Hidden=true in the "Desktop Entry" group, read by the Desktop Entry rules: comments and other groups do not
// count, and blanks around the key and the value are ignored.
bool hidden(std::istream& in) {
    bool inEntry = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (inEntry && equals != std::string_view::npos && trimmed(text.substr(0, equals)) == "Hidden" &&
            trimmed(text.substr(equals + 1)) == "true")
            return true;
    }
    return false;
}

class XdgLoginItem final : public LoginItem {
public:
    XdgLoginItem(const std::string& bundleID, std::filesystem::path executable)
        : file_(configHome() / "autostart" / (bundleID + ".desktop")), executable_(std::move(executable)) {}

    bool isEnabled() const override {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file_, error))
            return false;
        std::ifstream in(file_);
        if (!in)
            return false;
        return !hidden(in);
    }

    std::optional<std::string> setEnabled(bool enabled) override {
        std::error_code error;
        if (!enabled) {
            // A folder of that name is no entry of ours; std::filesystem::remove would take it when empty.
            if (std::filesystem::is_directory(std::filesystem::symlink_status(file_, error)))
                return std::make_error_code(std::errc::is_a_directory).message();
            if (!std::filesystem::remove(file_, error) && error)
                return error.message();
            return std::nullopt;
        }
        std::filesystem::create_directories(file_.parent_path(), error);
        if (error)
            return error.message();
        std::ostringstream entry;
        entry << "[Desktop Entry]\nType=Application\nName=Pelmix\nExec=" << desktopExecLine(executable_.string())
              << "\nX-GNOME-Autostart-enabled=true\n";
        return writeFileAtomically(file_, entry.str());
    }

private:
    std::filesystem::path file_;
    std::filesystem::path executable_;
};

} // namespace

// Desktops check that the Exec line's program exists before they expand "%%" (GLib does), so a path holding "%" is
// never the program itself: a shell runs it, the path reaching the shell as its $0, where "%%" is expanded like any
// argument's.
std::string desktopExecLine(const std::string& executable) {
    if (executable.find('%') == std::string::npos)
        return execValue(executable);
    return execValue("/bin/sh") + " -c " + execValue("exec \"$0\"") + " " + execValue(executable);
}

std::unique_ptr<LoginItem> makeLoginItem(const std::string& bundleID, const std::filesystem::path& executable) {
    return std::make_unique<XdgLoginItem>(bundleID, executable);
}

} // namespace pelmix
