// Release notes: headings, bullets and line endings as the window prepares them, then the inline mark-up, with
// nothing read as HTML and only https links kept as links.
#include "ui/update/ReleaseNotes.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmix {
namespace {

// Style bits that combine with |, so the run for "both" inside `**bold *both* bold**` is expected
// as B | I. A plain run has 0.
constexpr unsigned B = NoteRun::bold, I = NoteRun::italic, C = NoteRun::code, S = NoteRun::strike;

TEST(ReleaseNotes, HeadingsBulletsAndLineEndings) {
    struct Case {
        const char* notes;
        const char* text;
    };
    // The first two rows differ only in \r\n and a last line break and expect the same text. A
    // dash needs a space after it to be a bullet, so "-item" stays. Spaces at the very start and
    // end of the notes go, while indentation after a line break is kept, as in "line\n
    // indented".
    const std::vector<Case> cases = {
        {"## What is new\n- Faster taps", "**What is new**\n\u2022  Faster taps"},
        {"## What is new\r\n- Faster taps\r\n", "**What is new**\n\u2022  Faster taps"},
        {"*emphasis*", "*emphasis*"},
        {"-item", "-item"},
        {"  * indented item", "\u2022  indented item"},
        {"###   Spaced   \t", "**Spaced**"},
        {"  kept indentation\n\n\nafter blank lines", "kept indentation\n\n\nafter blank lines"},
        {"line\n    indented", "line\n    indented"},
        {"   \n\t ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        // This step only rewrites lines: a heading comes out as `**...**` for the inline reader to
        // make bold later, and "*emphasis*" passes through untouched.
        EXPECT_EQ(releaseNotesText(c.notes), c.text);
    }
}

TEST(ReleaseNotes, InlineMarkupBecomesStyledRuns) {
    struct Case {
        const char* name;
        const char* notes;
        std::vector<NoteRun> runs;
    };
    // Each run is text, style bits and link address. Neighbours with equal style and link are
    // expected as one run: the three refused links give the single run "run mail web". Character
    // references are decoded without becoming marks, so "&#42;not&#42;" gives a literal "*not*"
    // and no italics.
    const std::vector<Case> cases = {
        {"heading and bullet",
         "## What is new\n- Faster taps",
         {{"What is new", B, ""}, {"\n\u2022  Faster taps", 0, ""}}},
        {"emphasis stays emphasis", "*emphasis*", {{"emphasis", I, ""}}},
        {"underscores", "__strong__ and _em_", {{"strong", B, ""}, {" and ", 0, ""}, {"em", I, ""}}},
        {"nested", "**bold *both* bold**", {{"bold ", B, ""}, {"both", B | I, ""}, {" bold", B, ""}}},
        {"triple", "***both***", {{"both", B | I, ""}}},
        {"code keeps its marks", "run `a*b*c` now", {{"run ", 0, ""}, {"a*b*c", C, ""}, {" now", 0, ""}}},
        {"strike-through", "~~old~~ new", {{"old", S, ""}, {" new", 0, ""}}},
        {"https link",
         "see [the page](https://example.org/x)",
         {{"see ", 0, ""}, {"the page", 0, "https://example.org/x"}}},
        {"bold link text", "[**big**](https://a.example)", {{"big", B, "https://a.example"}}},
        {"other schemes show their text only",
         "[run](javascript:alert(1)) [mail](mailto:a@b.c) [web](http://a.b)",
         {{"run mail web", 0, ""}}},
        {"autolinks",
         "<https://a.example/p> <ftp://a.example>",
         {{"https://a.example/p", 0, "https://a.example/p"}, {" ftp://a.example", 0, ""}}},
        {"an image shows its description, fetched from nowhere", "![logo](https://a.example/l.png)", {{"logo", 0, ""}}},
        {"html is text", "<b>bold</b> <img src=x onerror=y>", {{"<b>bold</b> <img src=x onerror=y>", 0, ""}}},
        {"unmatched marks are text", "2 * 3 = 6, a_b_c, **open", {{"2 * 3 = 6, a_b_c, **open", 0, ""}}},
        {"escapes", "\\*not\\* \\[x\\](y)", {{"*not* [x](y)", 0, ""}}},
        {"broken link", "[text](https://a.example", {{"[text](https://a.example", 0, ""}}},
        {"line breaks kept", "a\n\n  b", {{"a\n\n  b", 0, ""}}},
        {"character references",
         "Fish &amp; chips &lt;3 &#169; &#x2014; &copy;",
         {{"Fish & chips <3 \u00A9 \u2014 \u00A9", 0, ""}}},
        {"unknown or unfinished references stay", "&bogus; &amp &#; AT&T", {{"&bogus; &amp &#; AT&T", 0, ""}}},
        {"a reference is no mark-up", "&#42;not&#42;", {{"*not*", 0, ""}}},
        {"code keeps references as written", "`&amp;`", {{"&amp;", C, ""}}},
        {"a reference in a link address",
         "[q](https://a.example/?a=1&amp;b=2)",
         {{"q", 0, "https://a.example/?a=1&b=2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(releaseNoteRuns(c.notes), c.runs);
    }
}

TEST(ReleaseNotes, HostileNotesAreReadWhole) {
    // Unclosed marks, brackets and backticks by the ten thousand: no closer search may rescan the rest.
    std::string notes;
    // Each piece is 16 bytes, so this alone makes 320,000 bytes. That is past the limit at which
    // releaseNoteRuns cuts, which is why the two steps are called separately below.
    for (int i = 0; i < 20000; ++i)
        notes += "*a _b [c `d ~~e ";
    for (int i = 0; i < 5000; ++i)
        notes += "\n- line " + std::to_string(i) + " with **bold** and [a link](https://a.example/" +
                 std::to_string(i) + ")";
    // A reader that rescans would not finish within the test's time-out.
    const auto runs = readInlineMarkup(releaseNotesText(notes));
    std::size_t links = 0;
    for (const NoteRun& run : runs)
        links += !run.link.empty();
    // Every one of the 5000 links must be found although 20000 unclosed "[" stand before them, so
    // an opening bracket without a partner may not swallow a later link.
    EXPECT_EQ(links, 5000u);
}

// Patterns that make a rescanning reader quadratic, 200 KB each: none of them is mark-up, so each reads as its
// own plain text, and a link after them still is one.
TEST(ReleaseNotes, HostilePatternsReadAsTheirOwnText) {
    const std::vector<std::string> patterns = {"[](", "[](<", "[]( \"", "[](a b ", "[[", "]]",
                                               "*",   "`",    "_",      "*a ",     "(",  "&#"};
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        std::string notes;
        while (notes.size() < 200000)
            notes += pattern;
        // The whole input must come back as one unstyled run; splitting it at each failed mark
        // would fail here too.
        EXPECT_EQ(readInlineMarkup(notes), (std::vector<NoteRun>{{notes, 0, ""}}));
        const auto runs = readInlineMarkup(notes + " [x](https://a.example)");
        // Stops this test before back(), which is undefined on an empty vector.
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back(), (NoteRun{"x", 0, "https://a.example"}));
    }
    // Nested brackets around a link text.
    const std::string nested = std::string(100000, '[') + "x" + std::string(100000, ']');
    // The brackets balance, but no address follows them, so all 200,001 characters are plain text.
    EXPECT_EQ(readInlineMarkup(nested), (std::vector<NoteRun>{{nested, 0, ""}}));
}

TEST(ReleaseNotes, TheShownNotesStopAfter64KiB) {
    // With 65535 letters first, the two bytes of "é" are at offsets 65535 and 65536, on either
    // side of the 65536-byte limit.
    const std::string notes = std::string(kShownNotesBytes - 1, 'a') + "\u00E9" + std::string(100000, 'b');
    const auto runs = releaseNoteRuns(notes);
    // The two-byte "é" would be cut in half: the text stops before it.
    EXPECT_EQ(runs, (std::vector<NoteRun>{{std::string(65535, 'a') + "\u2026", 0, ""}}));
    // Notes of exactly the limit are not cut and get no ellipsis. When text is cut, the ellipsis
    // comes on top of the limit.
    EXPECT_EQ(releaseNoteRuns(std::string(65536, 'c')), (std::vector<NoteRun>{{std::string(65536, 'c'), 0, ""}}));
}

TEST(ReleaseNotes, OnlyHttpsAddressesWithAHostAreLinks) {
    EXPECT_TRUE(isHttpsLink("https://github.com/pelmix"));
    EXPECT_TRUE(isHttpsLink("HTTPS://a.example"));
    EXPECT_FALSE(isHttpsLink("http://a.example"));
    EXPECT_FALSE(isHttpsLink("https://"));
    EXPECT_FALSE(isHttpsLink("https:///path"));
    EXPECT_FALSE(isHttpsLink("file:///etc/passwd"));
    EXPECT_FALSE(isHttpsLink(" https://a.example"));
}

} // namespace
} // namespace pelmix
