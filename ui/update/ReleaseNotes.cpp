/*
 * Turns release notes in Markdown into runs of styled text. releaseNoteRuns shortens long notes,
 * releaseNotesText rewrites headings and bullets line by line, and InlineReader reads the result.
 * The reader first builds lookup tables over the whole text; read then collects nodes from left to
 * right, and emphasise pairs the delimiters among them and writes out the runs. A link's text goes
 * through read again, one level deeper. The tables hold positions in the text, which must outlive
 * the reader unchanged. An address becomes a link only if isHttpsLink accepts it; otherwise its
 * text is shown without one.
 */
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

// A fixed list, so neither the locale nor a byte of a UTF-8 character can count as space.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// ASCII punctuation; other bytes (UTF-8 included) count as letters.
bool isPunct(char c) {
    // The cast keeps a negative char away from std::ispunct, whose behaviour is undefined for one.
    return static_cast<unsigned char>(c) < 0x80 && std::ispunct(static_cast<unsigned char>(c));
}

// The result is a view into s, empty when s holds nothing but blanks.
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
    // All tables are complete before the first read and do not change afterwards. Nested reads
    // share them, since begin and end are positions in the whole text.
    explicit InlineReader(std::string_view s) : s_(s) {
        matchBrackets();
        indexBacktickRuns();
        indexStops();
    }

    // Plain characters gather in pending, and flush makes one text node of them. It has to run
    // before another kind of node is added, or the text would end up behind that node. A stretch
    // of text is read once more for each link around it, so at most kMaxDepth times more, which
    // keeps the whole linear.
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
            // Tested first, so an escaped character goes straight to pending and starts no
            // mark-up: "\*" shows "*". Before a letter or at the end of the range the backslash
            // itself is shown.
            if (c == '\\' && i + 1 < end && (isPunct(s_[i + 1]) || s_[i + 1] == '\n')) {
                pending += s_[i + 1];
                i += 2;
            } else if (c == '`') {
                flush();
                i = codeSpan(i, end, nodes);
            } else if ((c == '[' || (c == '!' && i + 1 < end && s_[i + 1] == '[')) && depth < kMaxDepth) {
                // An image's bracket stands one further on. If it is no link after all, only the
                // "!" is used up and the "[" gets its own turn in the next round.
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
            } else if (c == '&') {
                // The character goes to pending, so "&#42;" shows a "*" that opens nothing. An
                // unchanged position means there was no reference, and the "&" is shown.
                const std::size_t after = entity(i, end, pending);
                if (after == i)
                    pending += c;
                i = after == i ? i + 1 : after;
            } else if (c == '*' || c == '_' || c == '~') {
                std::size_t r = 1;
                while (i + r < end && s_[i + r] == c)
                    ++r;
                // Only a run of exactly two tildes can strike text out; "~" and "~~~" stay as
                // written.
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
    // One piece of the text. Delimiter nodes are also chained by prev and next, which are indexes
    // into the node vector with -1 at the ends. A group keeps the finished runs of a link, and its
    // style is not used.
    struct Node {
        enum class Kind { text, delimiter, group };
        Kind kind = Kind::text;
        std::string text;
        unsigned style = NoteRun::plain;
        // delimiter runs
        char ch = 0;
        // count is what is left to pair and falls as pairs are made; orig keeps the full length,
        // which the rule of three in emphasise needs.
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
        // The position just behind the link, where read goes on.
        std::size_t after = 0;
    };

    // A stack pairs the innermost brackets first: in "[a [b] c]" position 3 gets 5 and position 0
    // gets 8. A "[" without a partner keeps -1. The character after a backslash is skipped, so an
    // escaped bracket pairs with nothing.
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
            // Only the run's first backtick gets the index. The others keep -1, which tells
            // codeSpan that it was entered in the middle of a run.
            runAt_[i] = static_cast<long>(ticks_.size());
            ticks_.push_back({i, r, -1});
            i += r;
        }
        // Going backwards, later holds the nearest run of each length to the right. In "`` a ` b
        // ``" the lengths are 2, 1 and 2, so the first run gets the third as its closer and passes
        // over the single backtick.
        std::map<std::size_t, long> later;
        for (long k = static_cast<long>(ticks_.size()) - 1; k >= 0; --k) {
            auto& run = ticks_[static_cast<std::size_t>(k)];
            if (auto it = later.find(run.length); it != later.end())
                run.nextSame = it->second;
            later[run.length] = k;
        }
    }

    // Adds one node, code or plain backticks, and returns the position after it, which is always
    // beyond i.
    std::size_t codeSpan(std::size_t i, std::size_t end, std::vector<Node>& nodes) {
        // -1 when an escape has taken the run's first backtick.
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
        // The closer must lie wholly before end, or code begun in a link's text would run out of
        // it.
        if (closer < 0 || ticks_[static_cast<std::size_t>(closer)].start + length > end) {
            nodes.push_back(Node::plain(std::string(length, '`')));
            return i + length;
        }
        const std::size_t stop = ticks_[static_cast<std::size_t>(closer)].start;
        std::string code(s_.substr(i + length, stop - i - length));
        std::replace(code.begin(), code.end(), '\n', ' ');
        // One space comes off each side, so code can begin or end with a backtick: "`` ` ``" gives
        // "`". Code made of spaces alone keeps them.
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
            code.find_first_not_of(' ') != std::string::npos)
            code = code.substr(1, code.size() - 2);
        nodes.push_back(Node::plain(std::move(code), NoteRun::code));
        return stop + length;
    }

    // "[text](destination)" or "[text](destination "title")". Every stop is looked up in the tables made once, so
    // a failed attempt costs the same whatever follows it, and text is copied only for a link that is one.
    std::optional<LinkToken> link(std::size_t open, std::size_t end, int depth) {
        const long close = match_[open];
        if (close < 0 || static_cast<std::size_t>(close) + 1 >= end || s_[static_cast<std::size_t>(close) + 1] != '(')
            return std::nullopt;
        // The tables look as far as the end of the whole text, so every position taken from them
        // is cut to end.
        std::size_t k = std::min(nonBlank_[static_cast<std::size_t>(close) + 2], end);
        const std::size_t destination = k;
        std::size_t destinationEnd = k;
        bool angled = false;
        // Between angle brackets blanks and parentheses may stand; a "<" or a line feed before the
        // ">" makes the whole no link.
        if (k < end && s_[k] == '<') {
            const std::size_t stop = angleStop_[k + 1];
            if (stop >= end || s_[stop] != '>')
                return std::nullopt;
            angled = true;
            destinationEnd = stop;
            k = stop + 1;
        } else {
            // Whichever comes first ends a bare address. In "(a(b)c)" the inner pair belongs to
            // it, and the last ")" closes the link.
            k = destinationEnd = std::min({bareStop_[k], closeBelow_[k], end});
        }
        k = std::min(nonBlank_[k], end);
        if (k < end && (s_[k] == '"' || s_[k] == '\'' || s_[k] == '(')) {
            // Quotes close with their own kind and "(" with ")". The title is not kept; it only
            // has to be closed within kMaxTitle for the link to count.
            const std::size_t t = std::min(nextQuote_[quoteIndex(s_[k] == '(' ? ')' : s_[k])][k + 1], end);
            if (t >= end || t - k >= kMaxTitle)
                return std::nullopt;
            k = std::min(nonBlank_[t + 1], end);
        }
        if (k >= end || s_[k] != ')')
            return std::nullopt;
        LinkToken token;
        token.node.kind = Node::Kind::group;
        // The text is read only now that the whole form fits, so a failed attempt never goes a
        // level deeper.
        token.node.runs = read(open + 1, static_cast<std::size_t>(close), depth + 1);
        const std::string address = angled ? std::string(s_.substr(destination + 1, destinationEnd - destination - 1))
                                           : unescaped(destination, destinationEnd);
        // Runs that already have a link keep it, so an inner link wins over the one around it. An
        // image's runs come without one and take this address. If the address is refused, href is
        // empty and the text is shown unlinked.
        const std::string href = isHttpsLink(address) ? address : std::string();
        for (NoteRun& run : token.node.runs)
            if (run.link.empty())
                run.link = href;
        token.after = k + 1;
        return token;
    }

    // A bare destination as written: escaped punctuation stands for itself, references for their characters.
    std::string unescaped(std::size_t begin, std::size_t end) const {
        std::string out;
        // entity returns k when it finds no reference, and after is k for any character but "&";
        // both cases copy the byte as it stands.
        for (std::size_t k = begin; k < end;) {
            if (s_[k] == '\\' && k + 1 < end && isPunct(s_[k + 1])) {
                out += s_[k + 1];
                k += 2;
            } else if (const std::size_t after = s_[k] == '&' ? entity(k, end, out) : k; after != k) {
                k = after;
            } else {
                out += s_[k++];
            }
        }
        return out;
    }

    // "&name;", "&#digits;" or "&#xhex;" at i: its character appended to `out` and the position after it, or i
    // when there is none (the text stays as written).
    std::size_t entity(std::size_t i, std::size_t end, std::string& out) const {
        std::size_t stop = i + 1;
        // The ";" is looked for in the next twelve characters at most, so a lone "&" costs little
        // however long the text is.
        while (stop < end && stop < i + 12 && s_[stop] != ';')
            ++stop;
        if (stop >= end || s_[stop] != ';' || stop == i + 1)
            return i;
        const std::string_view body = s_.substr(i + 1, stop - i - 1);
        if (body.front() == '#') {
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            const std::string_view digits = body.substr(hex ? 2 : 1);
            // These limits also keep the sum small: six hex digits reach 0xFFFFFF and seven
            // decimal ones 9999999, which unsigned long holds on every platform.
            if (digits.empty() || digits.size() > (hex ? 6u : 7u))
                return i;
            unsigned long code = 0;
            for (const char d : digits) {
                const auto u = static_cast<unsigned char>(d);
                if (!(hex ? std::isxdigit(u) : std::isdigit(u)))
                    return i;
                // "&#x41;" gives 4 * 16 + 1 = 65, the letter "A".
                code = code * (hex ? 16 : 10) +
                       static_cast<unsigned long>(std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10);
            }
            // Surrogates and values above 0x10FFFF cannot be written as UTF-8, and a zero would
            // put a NUL into the text; all of them become the replacement character.
            appendUtf8(out, code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : code);
            return stop + 1;
        }
        // Names are compared exactly, case included, so "&AMP;" and names not in the table stay as
        // written.
        static const std::map<std::string_view, std::string_view> named = {
            {"amp", "&"},        {"lt", "<"},         {"gt", ">"},          {"quot", "\""},      {"apos", "'"},
            {"nbsp", "\u00A0"},  {"copy", "\u00A9"},  {"reg", "\u00AE"},    {"trade", "\u2122"}, {"hellip", "\u2026"},
            {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"lsquo", "\u2018"},  {"rsquo", "\u2019"}, {"ldquo", "\u201C"},
            {"rdquo", "\u201D"}, {"bull", "\u2022"},  {"middot", "\u00B7"}, {"times", "\u00D7"}, {"euro", "\u20AC"},
        };
        const auto it = named.find(body);
        if (it == named.end())
            return i;
        out += it->second;
        return stop + 1;
    }

    // The first byte tells the length and each later one carries six bits: 0x20AC takes the third
    // branch and becomes E2 82 AC. The caller has already replaced surrogates and values past
    // 0x10FFFF.
    static void appendUtf8(std::string& out, unsigned long code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // The order must match the string of closing characters in indexStops, which fills nextQuote_
    // by the same index.
    static std::size_t quoteIndex(char quote) { return quote == '"' ? 0 : quote == '\'' ? 1 : 2; }

    // For every position p (and the end): the next non-blank; where a bare destination from p meets a space or a
    // control character; where it meets a ")" that closes more than it opened; the next ">", "<" or line feed; and
    // the next unescaped quote of each kind (" ' and ")"). Escapes ("\" and punctuation) are read from the left as
    // the reader reads them: a destination or title starts right after "(", a blank, ">" or a quote, never inside
    // an escape, so the tables agree with a scan from there.
    void indexStops() {
        // n means "not found". The tables are two longer than the text, so a lookup just behind
        // the last character still hits an entry.
        const std::size_t n = s_.size();
        nonBlank_.assign(n + 2, n);
        bareStop_.assign(n + 2, n);
        angleStop_.assign(n + 2, n);
        for (auto& q : nextQuote_)
            q.assign(n + 2, n);
        // A backslash that is itself escaped escapes nothing: in "\\(" the second backslash is
        // marked and the parenthesis stays free.
        std::vector<bool> escaped(n + 1, false);
        for (std::size_t p = 0; p + 1 < n; ++p)
            if (s_[p] == '\\' && !escaped[p] && isPunct(s_[p + 1]))
                escaped[p + 1] = true;
        // From right to left each entry is either its own position or its right neighbour's
        // answer, so one pass fills all the tables.
        for (std::size_t p = n; p-- > 0;) {
            const char c = s_[p];
            nonBlank_[p] = isBlank(c) ? nonBlank_[p + 1] : p;
            bareStop_[p] = isSpace(c) || static_cast<unsigned char>(c) < 0x20 ? p : bareStop_[p + 1];
            angleStop_[p] = c == '>' || c == '<' || c == '\n' ? p : angleStop_[p + 1];
            for (std::size_t q = 0; q < 3; ++q)
                nextQuote_[q][p] = !escaped[p] && c == "\"')"[q] ? p : nextQuote_[q][p + 1];
        }
        // The paren balance before each position. A destination from p ends at the first ")" that takes the
        // balance below its value at p: the nearest later position of a lower balance, found with a stack.
        std::vector<long> balance(n + 1, 0);
        // "a(b)c)" gives the balances 0, 0, 1, 1, 0, 0, -1. From position 0 the first lower one is
        // the -1 at 6, so the address ends at the ")" at 5; from position 2 it ends at 3.
        for (std::size_t p = 0; p < n; ++p)
            balance[p + 1] = balance[p] + (escaped[p] ? 0 : s_[p] == '(' ? 1 : s_[p] == ')' ? -1 : 0);
        closeBelow_.assign(n + 2, n);
        std::vector<std::size_t> waiting;
        // Balances on the stack never fall from bottom to top, so checking the top is enough. Each
        // position is pushed once and popped at most once. p runs up to n so that a ")" in last
        // place is seen too.
        for (std::size_t p = 0; p <= n; ++p) {
            while (!waiting.empty() && balance[p] < balance[waiting.back()]) {
                closeBelow_[waiting.back()] = p - 1; // the ")" just before p
                waiting.pop_back();
            }
            waiting.push_back(p);
        }
    }

    // "<scheme:address>": the address as its own text.
    std::optional<LinkToken> autolink(std::size_t i, std::size_t end) {
        // A scheme starts with a letter and has at least two characters before the ":", so "<b>"
        // and "<3" are left as text.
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
        // The address is shown exactly as written, without escapes or references; with a scheme
        // other than https it is plain text.
        token.node.runs = {{address, NoteRun::plain, isHttpsLink(address) ? address : std::string()}};
        token.after = k + 1;
        return token;
    }

    // The characters on both sides decide whether a run may open or close emphasis. Beyond the
    // range a line feed is assumed, so a link's text is judged on its own. In "*a" the star can
    // open, in "a*" it can close, and in "a * b" it can do neither.
    Node delimiter(char c, std::size_t i, std::size_t r, std::size_t begin, std::size_t end) const {
        const char before = i == begin ? '\n' : s_[i - 1];
        const char after = i + r >= end ? '\n' : s_[i + r];
        const bool left = !isSpace(after) && (!isPunct(after) || isSpace(before) || isPunct(before));
        const bool right = !isSpace(before) && (!isPunct(before) || isSpace(after) || isPunct(after));
        Node n;
        n.kind = Node::Kind::delimiter;
        n.ch = c;
        n.count = n.orig = static_cast<int>(std::min<std::size_t>(r, 1 << 20));
        // Underscores inside a word do nothing: in "snake_case" the run touches letters on both
        // sides, so it can neither open nor close, where a "*" could do both.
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
        // The node keeps its own prev and next, so the chain can still be followed from it.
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
        // For each kind of closer, the last delimiter already searched without success; later
        // closers of that kind stop there, and no stretch is searched over and over. The 18 kinds
        // are three characters, able to open or not, and the length modulo 3: a "__" that can also
        // open has 6 + 3 + 2 = 11.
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
                    // If either run can both open and close, lengths that add up to a multiple of
                    // 3 do not pair, unless both are multiples themselves. In "*foo**bar*" the
                    // "**" thus pairs with neither star (1 + 2 = 3), the outer stars pair, and
                    // "foo**bar" is italic.
                    const bool ofThree = c.ch != '~' && (o.canClose || c.canOpen) && (o.orig + c.orig) % 3 == 0 &&
                                         !(o.orig % 3 == 0 && c.orig % 3 == 0);
                    if (!ofThree)
                        break;
                }
                opener = o.prev;
            }
            if (opener >= 0 && opener > bottom[key]) {
                Node& o = nodes[opener];
                // Two characters are taken while both sides have them, else one. "***a***" is bold
                // first, which leaves one star on each side; the closer stays current and pairs
                // again for italic.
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
                // A closer without an opener stays in the chain only if it may open something
                // itself.
                bottom[key] = c.prev;
                const int next = c.next;
                if (!c.canOpen)
                    unlink(closer);
                closer = next;
            }
        }

        // Each style's depth at every node, from the ranges' ends.
        constexpr std::array<unsigned, 3> styles = {NoteRun::bold, NoteRun::italic, NoteRun::strike};
        // A range begins after its opener and ends at its closer, so the delimiters lie outside it
        // and what is left of them does not take its style: "***a**" shows a plain "*" and a bold
        // "a".
        std::vector<std::array<int, 3>> depth(static_cast<std::size_t>(n) + 1, {0, 0, 0});
        for (const Range& r : ranges) {
            const std::size_t which = r.style == NoteRun::bold ? 0 : r.style == NoteRun::italic ? 1 : 2;
            depth[static_cast<std::size_t>(r.open) + 1][which] += 1;
            depth[static_cast<std::size_t>(r.close)][which] -= 1;
        }
        std::vector<NoteRun> runs;
        // Neighbours of equal style and link are joined, so text split by a failed link or a
        // leftover delimiter comes out as one run.
        auto add = [&runs](std::string text, unsigned style, std::string link) {
            if (text.empty())
                return;
            if (!runs.empty() && runs.back().style == style && runs.back().link == link)
                runs.back().text += text;
            else
                runs.push_back({std::move(text), style, std::move(link)});
        };
        // Depths and not flags, because a range may lie inside another of the same style and its
        // end must not end the outer one.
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

    // nextSame is an index into ticks_, not a position in the text; -1 when no later run has this
    // length.
    struct TickRun {
        std::size_t start;
        std::size_t length;
        long nextSame;
    };

    std::string_view s_;
    std::vector<std::size_t> nonBlank_, bareStop_, angleStop_, closeBelow_;
    // In the order of quoteIndex.
    std::array<std::vector<std::size_t>, 3> nextQuote_;
    // For each "[" the position of its "]", else -1.
    std::vector<long> match_;
    // For the first backtick of a run its index in ticks_, else -1.
    std::vector<long> runAt_;
    std::vector<TickRun> ticks_;
};

} // namespace

// Leaves only inline mark-up: "## New" becomes "**New**" and "- a" becomes a bullet, two spaces
// and "a". Any number of "#" makes the same bold line, with or without a blank after it, and a
// bullet loses its indentation. Other lines are copied as they are.
std::string releaseNotesText(std::string_view notes) {
    std::string text;
    text.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Only a carriage return right before a line feed is dropped.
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
        // Tested after the line is written, so a last line without a line feed is not lost.
        if (stop == std::string::npos)
            break;
        out += '\n';
        start = stop + 1;
    }
    // Blank lines at either end go too; notes of white space alone give an empty text.
    const std::size_t first = out.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos)
        return {};
    const std::size_t last = out.find_last_not_of(" \t\n\r\f\v");
    return out.substr(first, last - first + 1);
}

// The runs hold their own copies, so text has to live only for the call; releaseNoteRuns passes a
// temporary.
std::vector<NoteRun> readInlineMarkup(std::string_view text) {
    InlineReader reader(text);
    return reader.read(0, text.size(), 0);
}

// The limit counts bytes of the notes as given, before headings and bullets are rewritten.
std::vector<NoteRun> releaseNoteRuns(std::string_view notes) {
    if (notes.size() <= kShownNotesBytes)
        return readInlineMarkup(releaseNotesText(notes));
    // Cut at a character's first byte, never inside one.
    std::size_t cut = kShownNotesBytes;
    // UTF-8 bytes after a character's first have the form 10xxxxxx. If a three-byte character
    // begins one byte before the limit, notes[cut] is its second byte, cut goes back by one, and
    // the character is left out whole.
    while (cut > 0 && (static_cast<unsigned char>(notes[cut]) & 0xC0) == 0x80)
        --cut;
    auto runs = readInlineMarkup(releaseNotesText(notes.substr(0, cut)));
    // The ellipsis joins the last run only if that is plain and unlinked; otherwise it would look
    // bold or belong to the link.
    if (!runs.empty() && runs.back().style == NoteRun::plain && runs.back().link.empty())
        runs.back().text += "\u2026";
    else
        runs.push_back({"\u2026", NoteRun::plain, {}});
    return runs;
}

// The scheme is compared without regard to case, and something must follow it. Of the rest only
// the first character is looked at: it must not be a space, nor a "/", "?" or "#", which would
// mean an empty host.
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
