#include "ui/update/ReleaseNotes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <map>
#include <optional>

namespace pelmix {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// ASCII punctuation; other bytes (UTF-8 included) count as letters.
bool isPunct(char c) {
    return static_cast<unsigned char>(c) < 0x80 && std::ispunct(static_cast<unsigned char>(c));
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Link texts nest at most this deep; a deeper "[" is plain text.
constexpr int kMaxDepth = 16;
// How far a link title is looked for.
constexpr std::size_t kMaxTitle = 1000;

// Reads inline mark-up the way the common Markdown dialect does: tokens first (escapes, code spans, links and
// autolinks, delimiter runs of "*", "_" and "~~"), then emphasis by the delimiter-stack rules, in time linear in
// the text. Every closer search is bounded or precomputed, so hostile notes cannot make it slow.
class InlineReader {
public:
    explicit InlineReader(std::string_view s) : s_(s) {
        matchBrackets();
        indexBacktickRuns();
    }

    std::vector<NoteRun> read(std::size_t begin, std::size_t end, int depth) {
        std::vector<Node> nodes;
        std::string pending;
        auto flush = [&] {
            if (!pending.empty())
                nodes.push_back(Node::plain(std::move(pending)));
            pending.clear();
        };
        std::size_t i = begin;
        while (i < end) {
            const char c = s_[i];
            if (c == '\\' && i + 1 < end && (isPunct(s_[i + 1]) || s_[i + 1] == '\n')) {
                pending += s_[i + 1];
                i += 2;
            } else if (c == '`') {
                flush();
                i = codeSpan(i, end, nodes);
            } else if ((c == '[' || (c == '!' && i + 1 < end && s_[i + 1] == '[')) && depth < kMaxDepth) {
                const std::size_t open = c == '!' ? i + 1 : i;
                if (auto link = this->link(open, end, depth)) {
                    flush();
                    // An image shows its description; nothing is fetched.
                    if (c == '!')
                        for (NoteRun& run : link->node.runs)
                            run.link.clear();
                    nodes.push_back(std::move(link->node));
                    i = link->after;
                } else {
                    pending += c;
                    ++i;
                }
            } else if (c == '<') {
                if (auto link = autolink(i, end)) {
                    flush();
                    nodes.push_back(std::move(link->node));
                    i = link->after;
                } else {
                    pending += c;
                    ++i;
                }
            } else if (c == '*' || c == '_' || c == '~') {
                std::size_t r = 1;
                while (i + r < end && s_[i + r] == c)
                    ++r;
                if (c == '~' && r != 2) {
                    pending.append(r, c);
                } else {
                    flush();
                    nodes.push_back(delimiter(c, i, r, begin, end));
                }
                i += r;
            } else {
                pending += c;
                ++i;
            }
        }
        flush();
        return emphasise(nodes);
    }

private:
    struct Node {
        enum class Kind { text, delimiter, group };
        Kind kind = Kind::text;
        std::string text;
        unsigned style = NoteRun::plain;
        // delimiter runs
        char ch = 0;
        int count = 0;
        int orig = 0;
        bool canOpen = false, canClose = false;
        int prev = -1, next = -1;
        // links: their own runs
        std::vector<NoteRun> runs;

        static Node plain(std::string text, unsigned style = NoteRun::plain) {
            Node n;
            n.text = std::move(text);
            n.style = style;
            return n;
        }
    };

    struct LinkToken {
        Node node;
        std::size_t after = 0;
    };

    void matchBrackets() {
        match_.assign(s_.size(), -1);
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < s_.size(); ++i) {
            if (s_[i] == '\\') {
                ++i;
            } else if (s_[i] == '[') {
                open.push_back(i);
            } else if (s_[i] == ']' && !open.empty()) {
                match_[open.back()] = static_cast<long>(i);
                open.pop_back();
            }
        }
    }

    // Each backtick run's start and length, and the next run of the same length.
    void indexBacktickRuns() {
        runAt_.assign(s_.size(), -1);
        for (std::size_t i = 0; i < s_.size();) {
            if (s_[i] != '`') {
                ++i;
                continue;
            }
            std::size_t r = 1;
            while (i + r < s_.size() && s_[i + r] == '`')
                ++r;
            runAt_[i] = static_cast<long>(ticks_.size());
            ticks_.push_back({i, r, -1});
            i += r;
        }
        std::map<std::size_t, long> later;
        for (long k = static_cast<long>(ticks_.size()) - 1; k >= 0; --k) {
            auto& run = ticks_[static_cast<std::size_t>(k)];
            if (auto it = later.find(run.length); it != later.end())
                run.nextSame = it->second;
            later[run.length] = k;
        }
    }

    std::size_t codeSpan(std::size_t i, std::size_t end, std::vector<Node>& nodes) {
        const long index = runAt_[i];
        std::size_t length = 1;
        while (i + length < end && s_[i + length] == '`')
            ++length;
        // A run cut short by the end of a link text, or one without a closer, is plain backticks.
        if (index < 0 || ticks_[static_cast<std::size_t>(index)].length != length) {
            nodes.push_back(Node::plain(std::string(length, '`')));
            return i + length;
        }
        const long closer = ticks_[static_cast<std::size_t>(index)].nextSame;
        if (closer < 0 || ticks_[static_cast<std::size_t>(closer)].start + length > end) {
            nodes.push_back(Node::plain(std::string(length, '`')));
            return i + length;
        }
        const std::size_t stop = ticks_[static_cast<std::size_t>(closer)].start;
        std::string code(s_.substr(i + length, stop - i - length));
        std::replace(code.begin(), code.end(), '\n', ' ');
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
            code.find_first_not_of(' ') != std::string::npos)
            code = code.substr(1, code.size() - 2);
        nodes.push_back(Node::plain(std::move(code), NoteRun::code));
        return stop + length;
    }

    // "[text](destination)" or "[text](destination "title")".
    std::optional<LinkToken> link(std::size_t open, std::size_t end, int depth) {
        const long close = match_[open];
        if (close < 0 || static_cast<std::size_t>(close) + 1 >= end || s_[static_cast<std::size_t>(close) + 1] != '(')
            return std::nullopt;
        std::size_t k = static_cast<std::size_t>(close) + 2;
        while (k < end && isBlank(s_[k]))
            ++k;
        std::string destination;
        if (k < end && s_[k] == '<') {
            const std::size_t stop = s_.find_first_of(">\n<", k + 1);
            if (stop == std::string_view::npos || stop >= end || s_[stop] != '>')
                return std::nullopt;
            destination = std::string(s_.substr(k + 1, stop - k - 1));
            k = stop + 1;
        } else {
            int parens = 0;
            while (k < end && !isSpace(s_[k]) && static_cast<unsigned char>(s_[k]) >= 0x20) {
                if (s_[k] == '\\' && k + 1 < end && isPunct(s_[k + 1])) {
                    destination += s_[k + 1];
                    k += 2;
                    continue;
                }
                if (s_[k] == '(')
                    ++parens;
                if (s_[k] == ')' && parens-- == 0)
                    break;
                destination += s_[k++];
            }
        }
        while (k < end && isBlank(s_[k]))
            ++k;
        if (k < end && (s_[k] == '"' || s_[k] == '\'' || s_[k] == '(')) {
            const char quote = s_[k] == '(' ? ')' : s_[k];
            std::size_t t = k + 1;
            while (t < end && t - k < kMaxTitle && s_[t] != quote)
                t += s_[t] == '\\' ? 2 : 1;
            if (t >= end || t - k >= kMaxTitle)
                return std::nullopt;
            k = t + 1;
            while (k < end && isBlank(s_[k]))
                ++k;
        }
        if (k >= end || s_[k] != ')')
            return std::nullopt;
        LinkToken token;
        token.node.kind = Node::Kind::group;
        token.node.runs = read(open + 1, static_cast<std::size_t>(close), depth + 1);
        const std::string href = isHttpsLink(destination) ? destination : std::string();
        for (NoteRun& run : token.node.runs)
            if (run.link.empty())
                run.link = href;
        token.after = k + 1;
        return token;
    }

    // "<scheme:address>": the address as its own text.
    std::optional<LinkToken> autolink(std::size_t i, std::size_t end) {
        std::size_t k = i + 1;
        if (k >= end || !std::isalpha(static_cast<unsigned char>(s_[k])))
            return std::nullopt;
        while (k < end && k - i <= 33 &&
               (std::isalnum(static_cast<unsigned char>(s_[k])) || s_[k] == '+' || s_[k] == '.' || s_[k] == '-'))
            ++k;
        if (k >= end || s_[k] != ':' || k - i - 1 < 2)
            return std::nullopt;
        while (k < end && s_[k] != '>' && s_[k] != '<' && !isSpace(s_[k]) && static_cast<unsigned char>(s_[k]) >= 0x20)
            ++k;
        if (k >= end || s_[k] != '>')
            return std::nullopt;
        const std::string address(s_.substr(i + 1, k - i - 1));
        LinkToken token;
        token.node.kind = Node::Kind::group;
        token.node.runs = {{address, NoteRun::plain, isHttpsLink(address) ? address : std::string()}};
        token.after = k + 1;
        return token;
    }

    Node delimiter(char c, std::size_t i, std::size_t r, std::size_t begin, std::size_t end) const {
        const char before = i == begin ? '\n' : s_[i - 1];
        const char after = i + r >= end ? '\n' : s_[i + r];
        const bool left = !isSpace(after) && (!isPunct(after) || isSpace(before) || isPunct(before));
        const bool right = !isSpace(before) && (!isPunct(before) || isSpace(after) || isPunct(after));
        Node n;
        n.kind = Node::Kind::delimiter;
        n.ch = c;
        n.count = n.orig = static_cast<int>(std::min<std::size_t>(r, 1 << 20));
        if (c == '_') {
            n.canOpen = left && (!right || isPunct(before));
            n.canClose = right && (!left || isPunct(after));
        } else {
            n.canOpen = left;
            n.canClose = right;
        }
        return n;
    }

    static int kindIndex(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

    // Matches openers with closers, styles what lies between, and writes out the runs.
    static std::vector<NoteRun> emphasise(std::vector<Node>& nodes) {
        const int n = static_cast<int>(nodes.size());
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i) {
            if (nodes[i].kind != Node::Kind::delimiter)
                continue;
            nodes[i].prev = last;
            if (last >= 0)
                nodes[last].next = i;
            else
                first = i;
            last = i;
        }
        auto unlink = [&](int i) {
            Node& d = nodes[i];
            if (d.prev >= 0)
                nodes[d.prev].next = d.next;
            if (d.next >= 0)
                nodes[d.next].prev = d.prev;
        };
        struct Range {
            int open, close;
            unsigned style;
        };
        std::vector<Range> ranges;
        std::array<int, 18> bottom;
        bottom.fill(-1);
        int closer = first;
        while (closer >= 0) {
            Node& c = nodes[closer];
            if (!c.canClose) {
                closer = c.next;
                continue;
            }
            const int key = kindIndex(c.ch) * 6 + (c.canOpen ? 3 : 0) + c.orig % 3;
            int opener = c.prev;
            while (opener >= 0 && opener > bottom[key]) {
                const Node& o = nodes[opener];
                if (o.ch == c.ch && o.canOpen && o.count > 0) {
                    const bool ofThree = c.ch != '~' && (o.canClose || c.canOpen) && (o.orig + c.orig) % 3 == 0 &&
                                         !(o.orig % 3 == 0 && c.orig % 3 == 0);
                    if (!ofThree)
                        break;
                }
                opener = o.prev;
            }
            if (opener >= 0 && opener > bottom[key]) {
                Node& o = nodes[opener];
                const int k = c.ch == '~' ? 2 : (o.count >= 2 && c.count >= 2 ? 2 : 1);
                const unsigned style = c.ch == '~' ? NoteRun::strike : k == 2 ? NoteRun::bold : NoteRun::italic;
                ranges.push_back({opener, closer, style});
                o.count -= k;
                c.count -= k;
                // Delimiters between the two are plain text from now on.
                o.next = closer;
                c.prev = opener;
                if (o.count == 0)
                    unlink(opener);
                if (c.count == 0) {
                    const int next = c.next;
                    unlink(closer);
                    closer = next;
                }
            } else {
                bottom[key] = c.prev;
                const int next = c.next;
                if (!c.canOpen)
                    unlink(closer);
                closer = next;
            }
        }

        // Each style's depth at every node, from the ranges' ends.
        constexpr std::array<unsigned, 3> styles = {NoteRun::bold, NoteRun::italic, NoteRun::strike};
        std::vector<std::array<int, 3>> depth(static_cast<std::size_t>(n) + 1, {0, 0, 0});
        for (const Range& r : ranges) {
            const std::size_t which = r.style == NoteRun::bold ? 0 : r.style == NoteRun::italic ? 1 : 2;
            depth[static_cast<std::size_t>(r.open) + 1][which] += 1;
            depth[static_cast<std::size_t>(r.close)][which] -= 1;
        }
        std::vector<NoteRun> runs;
        auto add = [&runs](std::string text, unsigned style, std::string link) {
            if (text.empty())
                return;
            if (!runs.empty() && runs.back().style == style && runs.back().link == link)
                runs.back().text += text;
            else
                runs.push_back({std::move(text), style, std::move(link)});
        };
        std::array<int, 3> level = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            unsigned around = NoteRun::plain;
            for (std::size_t b = 0; b < 3; ++b) {
                level[b] += depth[static_cast<std::size_t>(i)][b];
                if (level[b] > 0)
                    around |= styles[b];
            }
            Node& node = nodes[i];
            switch (node.kind) {
            case Node::Kind::text:
                add(std::move(node.text), node.style | around, {});
                break;
            case Node::Kind::delimiter:
                if (node.count > 0)
                    add(std::string(static_cast<std::size_t>(node.count), node.ch), around, {});
                break;
            case Node::Kind::group:
                for (NoteRun& run : node.runs)
                    add(std::move(run.text), run.style | around, std::move(run.link));
                break;
            }
        }
        return runs;
    }

    struct TickRun {
        std::size_t start;
        std::size_t length;
        long nextSame;
    };

    std::string_view s_;
    std::vector<long> match_;
    std::vector<long> runAt_;
    std::vector<TickRun> ticks_;
};

} // namespace

std::string releaseNotesText(std::string_view notes) {
    std::string text;
    text.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i] == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n')
            continue;
        text += notes[i];
    }
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    while (true) {
        const std::size_t stop = text.find('\n', start);
        const std::string_view line =
            std::string_view(text).substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        const std::string_view t = trimBlanks(line);
        if (!t.empty() && t.front() == '#') {
            std::string_view rest = t;
            while (!rest.empty() && rest.front() == '#')
                rest.remove_prefix(1);
            out += "**";
            out += trimBlanks(rest);
            out += "**";
        } else if (t.starts_with("- ") || t.starts_with("* ")) {
            out += "\u2022  ";
            out += t.substr(2);
        } else {
            out += line;
        }
        if (stop == std::string::npos)
            break;
        out += '\n';
        start = stop + 1;
    }
    const std::size_t first = out.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos)
        return {};
    const std::size_t last = out.find_last_not_of(" \t\n\r\f\v");
    return out.substr(first, last - first + 1);
}

std::vector<NoteRun> readInlineMarkup(std::string_view text) {
    InlineReader reader(text);
    return reader.read(0, text.size(), 0);
}

std::vector<NoteRun> releaseNoteRuns(std::string_view notes) {
    return readInlineMarkup(releaseNotesText(notes));
}

bool isHttpsLink(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
            return false;
    const char host = address[scheme.size()];
    return host != '/' && host != '?' && host != '#' && !isSpace(host);
}

} // namespace pelmix
