// Release notes as the update window shows them: a publisher's light mark-up turned into styled runs of plain
// text by our own small reader. Headings become bold lines and "- " / "* " items bullets; then the inline
// mark-up is read (emphasis, strong emphasis, code spans, links, strike-through, character references such as
// "&amp;") while line breaks and spaces stay as written, in time linear in the text. Nothing is read as HTML, nothing
// is fetched, and only https links are links: a link of any other scheme shows its text alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

struct NoteRun {
    enum Style : unsigned { plain = 0, bold = 1, italic = 2, code = 4, strike = 8 };

    std::string text;
    unsigned style = plain;
    std::string link; // an https address, or empty

    bool operator==(const NoteRun&) const = default;
};

// The notes with CR LF as LF, headings as "**…**" lines and "- " / "* " items as "•  " lines, trimmed at both
// ends.
std::string releaseNotesText(std::string_view notes);
// The inline mark-up of `text` read into runs; neighbouring runs of the same style and link are joined.
std::vector<NoteRun> readInlineMarkup(std::string_view text);
// How much of the notes is shown: longer notes show their first 64 KiB, then "…".
inline constexpr std::size_t kShownNotesBytes = 64u << 10;
// Both steps, for the notes as shown.
std::vector<NoteRun> releaseNoteRuns(std::string_view notes);

// An address the window may open: https, with a host.
bool isHttpsLink(std::string_view address);

} // namespace pelmix
