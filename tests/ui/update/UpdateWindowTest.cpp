// The update window: what it shows for each state of the updater, the buttons and what they do to the updater,
// one window that is only hidden and shown again, and pictures of each state.
#include "ui/update/UpdateWindow.h"
#include "ui/update/UpdateView.h"

#include "tests/ui/Grabs.h"
#include "tests/ui/SettingsRig.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>

namespace pelmix {
namespace {

using Kind = Updater::State::Kind;
using Role = UpdateButton::Role;
using test::labelText;

// The release's own page differs from the general releases page used below, so a test can tell
// which of the two was opened.
const Release kRelease{*AppVersion::parse("1.3"), "## What is new\n- Faster taps", "https://github.com/pelmix/r/1.3",
                       "https://github.com/pelmix/a.zip"};

// The styled fragments of each paragraph of `document`, and its text without the zero-width spaces added to it.
struct Filled {
    // One entry for each paragraph, so comparing the vector also checks how many paragraphs there
    // are.
    std::vector<int> styled; // per paragraph
    QString text;
    // Counted in characters between places where a line may break: white space or a zero-width
    // space.
    int longestWord = 0;
};
// Fills a bare document, with no window or view, and reads back what fillNotes put there. Only
// bold and italic count as styled; a link's colour alone would not.
Filled filled(const std::string& notes) {
    QTextDocument document;
    fillNotes(document, notes, Qt::blue);
    Filled out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        int styled = 0;
        // A fragment is a stretch of text with one character format, so this counts stretches of
        // style, not letters.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontItalic() || it.fragment().charFormat().fontWeight() == QFont::Bold)
                ++styled;
        out.styled.push_back(styled);
    }
    const QString raw = document.toPlainText();
    int word = 0;
    for (const QChar c : raw) {
        // Paragraphs are separated by line breaks in the plain text, and those count as space, so
        // a word never runs on into the next paragraph.
        word = c.isSpace() || c == QChar(0x200B) ? 0 : word + 1;
        out.longestWord = std::max(out.longestWord, word);
        // The added break characters are left out here, so the text can be compared with the notes
        // as written.
        if (c != QChar(0x200B))
            out.text += c;
    }
    return out;
}

std::string times(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Notes of thousands of tiny runs, or of one endless word, would take Qt's layout time that grows with the square
// of their size: a paragraph keeps its first 256 styled runs and shows the rest plain, and a word gets a place to
// break after every 128 characters. The text itself is unchanged.
TEST(NotesFill, ParagraphsOfThousandsOfRunsAndEndlessWordsStayAsWritten) {
    struct Case {
        const char* name;
        std::string notes;
        std::vector<int> styled;
        int longestWord;
    };
    // "*a* b " gives two runs, an italic "a" and a plain " b ". 128 copies make 256 runs, 128 of
    // them styled; 1000 copies make 2000 runs, yet still only 128 are styled. In the last case
    // "*x*y" 500 times is a single word of 1000 letters, so the 128-character limit has to be
    // counted across runs and not anew in each.
    const Case cases[] = {
        {"a paragraph of 256 runs keeps every style", times("*a* b ", 128), {128}, 1},
        {"past 256 runs its rest is plain", times("*a* b ", 1000), {128}, 1},
        {"the next paragraph has styles again", times("*a* b ", 1000) + "\n**c** d", {128, 1}, 1},
        {"a word of 128 characters is whole", std::string(128, 'x') + " y", {0}, 128},
        {"a longer one may break", std::string(1000, 'x'), {0}, 128},
        {"so may one of many runs", times("*x*y", 500), {128}, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Filled f = filled(c.notes);
        EXPECT_EQ(f.styled, c.styled);
        EXPECT_EQ(f.longestWord, c.longestWord);
        // In these cases every asterisk is mark-up, so removing them all gives the text the reader
        // should see.
        std::string plain = c.notes;
        std::erase(plain, '*');
        while (!plain.empty() && plain.back() == ' ')
            plain.pop_back(); // the notes are trimmed
        EXPECT_EQ(f.text.toStdString(), plain);
    }
}

TEST(UpdateContent, TextsAndButtonsForEachState) {
    const AppVersion current = *AppVersion::parse("1.2");
    struct Case {
        const char* name;
        Updater::State state;
        std::optional<Release> available;
        const char* headline;
        const char* secondary;
        bool progress, panel;
        std::vector<UpdateButton> buttons;
    };
    // Shared by the two rows that show the release panel: available, and idle with a release
    // already known.
    const std::vector<UpdateButton> panelButtons = {{"Skip This Version", Role::leading, UpdateAction::skip},
                                                    {"Remind Me Later", Role::cancel, UpdateAction::remindLater},
                                                    {"Install Update", Role::defaultAction, UpdateAction::install}};
    const char* offer = "Pelmix 1.3 is available. You have 1.2. Would you like to install it now?";
    // The state alone does not decide the content. Idle shows the panel when a release is known
    // and the checking text when none is, while checking hides even a known release. Available
    // without a release gives empty content instead of reading a missing value, and downloading
    // without one leaves the version out of the headline. Downloading and installing offer no
    // buttons.
    const std::vector<Case> cases = {
        {"idle",
         {Kind::idle, {}},
         std::nullopt,
         "Checking for updates…",
         "",
         true,
         false,
         {{"Cancel", Role::cancel, UpdateAction::close}}},
        {"checking",
         {Kind::checking, {}},
         kRelease,
         "Checking for updates…",
         "",
         true,
         false,
         {{"Cancel", Role::cancel, UpdateAction::close}}},
        {"idle with a known release shows it",
         {Kind::idle, {}},
         kRelease,
         "A new version of Pelmix is available",
         offer,
         false,
         true,
         panelButtons},
        {"up to date",
         {Kind::upToDate, {}},
         std::nullopt,
         "Pelmix is up to date",
         "You have the latest version, 1.2.",
         false,
         false,
         {{"OK", Role::defaultAction, UpdateAction::close}}},
        {"available",
         {Kind::available, {}},
         kRelease,
         "A new version of Pelmix is available",
         offer,
         false,
         true,
         panelButtons},
        {"available without a release", {Kind::available, {}}, std::nullopt, "", "", false, false, {}},
        {"downloading", {Kind::downloading, {}}, kRelease, "Downloading Pelmix 1.3…", "", true, false, {}},
        {"downloading, no release", {Kind::downloading, {}}, std::nullopt, "Downloading Pelmix …", "", true, false, {}},
        {"installing",
         {Kind::installing, {}},
         kRelease,
         "Installing… Pelmix will reopen in a moment.",
         "",
         true,
         false,
         {}},
        {"failed",
         Updater::State::failed("The release feed could not be read."),
         std::nullopt,
         "Couldn't update Pelmix",
         "The release feed could not be read.",
         false,
         false,
         {{"Close", Role::cancel, UpdateAction::close},
          {"Download from GitHub", Role::defaultAction, UpdateAction::openPage}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateContent content = updateContent(c.state, c.available, current);
        EXPECT_EQ(content.headline, c.headline);
        EXPECT_EQ(content.secondary, c.secondary);
        EXPECT_EQ(content.progress, c.progress);
        // The panel has no flag of its own: it is there exactly when the content carries a
        // release.
        EXPECT_EQ(content.release.has_value(), c.panel);
        EXPECT_EQ(content.buttons, c.buttons);
    }
    // A known release is preferred over the general page, which serves only when there is no
    // release.
    EXPECT_EQ(failurePage(kRelease, "https://github.com/pelmix/releases"), "https://github.com/pelmix/r/1.3");
    EXPECT_EQ(failurePage(std::nullopt, "https://github.com/pelmix/releases"), "https://github.com/pelmix/releases");
}

// Puts a real window on the rig's updater. Tests drive the updater or press buttons, then read the
// labels by object name.
class UpdateWindowTest : public test::SettingsRig {
protected:
    // Addresses the window asks to open land here in order, and no browser starts. It is declared
    // before the window, so it outlives the callback that writes to it.
    std::vector<std::string> opened;
    std::unique_ptr<UpdateWindow> window;

    void SetUp() override {
        // The rig comes first because the window is built from its updater; TearDown goes the
        // other way and drops the window before the rig.
        SettingsRig::SetUp();
        window = std::make_unique<UpdateWindow>(*updater, [this](const std::string& url) { opened.push_back(url); });
    }
    void TearDown() override {
        window.reset();
        SettingsRig::TearDown();
    }
    UpdateView& view() { return *window->view(); }
    QWidget* shown() { return window->window(); }
    // Object names are "updateButton" plus the label without its spaces and with its case kept:
    // "Download from GitHub" is found as "updateButtonDownloadfromGitHub". Settling first lets a
    // change of state finish before the lookup.
    QPushButton* button(const char* name) {
        settle();
        return test::child<QPushButton>(shown(), name);
    }
    // A child added to a shown window is shown by a queued call: every posted event is delivered first.
    void grab(const char* name) {
        settle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        test::saveImage(shown()->grab().toImage(), name);
    }
    void
    findRelease(const std::string& notes = "## What is new\n- Faster taps, *gently*\n- A [page](https://a.example)") {
        // The check has to come first: it makes the request that answerRelease then answers. The
        // default notes hold a heading, bullets, emphasis and a link.
        updater->check(true);
        answerRelease("1.3", notes);
    }
};

TEST_F(UpdateWindowTest, ACheckTheUserAskedForMovesOnByItself) {
    // The check starts before the window is shown, so show() has to pick up a state that is
    // already under way.
    updater->check(true);
    window->show();
    EXPECT_EQ(shown()->windowTitle(), "Software Update");
    EXPECT_EQ(view().width(), UpdateView::kWidth);
    EXPECT_FALSE(shown()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Checking for updates…");
    grab("update-checking");
    // The feed offers the version already running, 1.2, which counts as up to date. The window is
    // not shown again, so the new headline must come from following the updater.
    answerRelease("1.2");
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Pelmix is up to date");
    EXPECT_EQ(labelText(shown(), "updateSecondary"), "You have the latest version, 1.2.");
    grab("update-up-to-date");
    QTest::mouseClick(button("updateButtonOK"), Qt::LeftButton);
    EXPECT_FALSE(shown()->isVisible());
}

TEST_F(UpdateWindowTest, TheReleasePanelAndItsChoices) {
    findRelease();
    window->show();
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "A new version of Pelmix is available");
    EXPECT_EQ(labelText(shown(), "releaseNotesLabel"), "Release notes");
    auto* notes = test::child<QTextBrowser>(shown(), "releaseNotes");
    // The heading and emphasis marks are gone, bullets are in place and the link is down to its
    // text, so the notes went through both the line step and the inline reader.
    EXPECT_EQ(notes->toPlainText(), "What is new\n\u2022  Faster taps, gently\n\u2022  A page");
    EXPECT_EQ(notes->height(), UpdateView::kNotesHeight);
    EXPECT_EQ(labelText(shown(), "updateCaption"), kUpdateCaption);
    grab("update-available");

    // A link in the notes opens in the browser.
    Q_EMIT notes->anchorClicked(QUrl("https://a.example"));
    // The signal is emitted directly, as a click on a link would do. Only the https address may
    // reach the callback; the file address is dropped without a word.
    Q_EMIT notes->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://a.example"});

    QTest::mouseClick(button("updateButtonRemindMeLater"), Qt::LeftButton);
    EXPECT_FALSE(shown()->isVisible());
    // "Remind Me Later" leaves a date in the defaults and hides the window, but the release stays
    // known, so showing the window again brings the same panel back for the next choice.
    EXPECT_TRUE(defaults.date(Updater::kSnoozedUntil).has_value());
    window->show();
    QTest::mouseClick(button("updateButtonSkipThisVersion"), Qt::LeftButton);
    // Skipping records the version that was on offer, as text, and closes the window too.
    EXPECT_EQ(defaults.string(Updater::kSkippedVersion), "1.3");
    EXPECT_FALSE(shown()->isVisible());
}

TEST_F(UpdateWindowTest, InstallFollowsTheDownloadToItsFailure) {
    findRelease();
    window->show();
    // Run from a build folder, the install is refused at once: the window stays and says why.
    QTest::mouseClick(button("updateButtonInstallUpdate"), Qt::LeftButton);
    EXPECT_TRUE(shown()->isVisible()) << "the window stays to follow the install";
    // An assertion that ends the test, because the labels and the second install below make sense
    // only after the refusal.
    ASSERT_EQ(updater->state().kind, Kind::failed);
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Couldn't update Pelmix");
    // The updater's message is shown word for word, so a text written for the updater is also what
    // the user reads.
    EXPECT_EQ(labelText(shown(), "updateSecondary"), QString::fromStdString(updater->state().message));

    // Into an installation of its own, it downloads first.
    updater->install(*updater->available(), dir.path() / "Pelmix.app");
    // The failed attempt did not drop the known release: available() is read again for the second
    // install and still names 1.3.
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Downloading Pelmix 1.3…");
    // Without this, buttons of the previous state that are still waiting to be removed could be
    // counted below.
    settle();
    EXPECT_EQ(shown()->findChildren<QPushButton*>().size(), 0u);
    grab("update-downloading");
    // Ends the download with a connection error, and the window goes from progress to failure
    // without being shown again.
    client->failWith("Connection refused");
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Couldn't update Pelmix");
    grab("update-failed");
    QTest::mouseClick(button("updateButtonDownloadfromGitHub"), Qt::LeftButton);
    // Exactly one address, the release's own page, because a release is known. The button also
    // closes the window.
    EXPECT_EQ(opened, std::vector<std::string>{updater->available()->page});
    EXPECT_FALSE(shown()->isVisible());
}

TEST_F(UpdateWindowTest, AFailedCheckWithNoReleaseSendsToTheReleasesPage) {
    updater->check(true);
    // A successful status with a body that can't be read as the feed is a failure just like a lost
    // connection.
    client->answer(200, "this is not the feed");
    window->show();
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Couldn't update Pelmix");
    grab("update-failed-feed");
    // Escape is the cancel button: it only closes.
    QTest::keyClick(&view(), Qt::Key_Escape);
    EXPECT_FALSE(shown()->isVisible());
    EXPECT_TRUE(opened.empty());
    window->show();
    // Closing did not clear the failure, so the same buttons are back. Return presses the default
    // one, "Download from GitHub", which has no release to take a page from. The single entry
    // expected below also confirms that Escape opened nothing.
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{test::testSettings().releasesPage});
}

TEST_F(UpdateWindowTest, AnAutomaticCheckThatFailsLeavesTheKnownReleaseOnScreen) {
    findRelease();
    window->show();
    // Passing false makes this an automatic check. It hides the panel while it runs, but its
    // failure ends in idle, not failed, and idle with a known release shows the panel again.
    updater->check(false);
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Checking for updates…");
    client->failWith("offline");
    EXPECT_EQ(updater->state().kind, Kind::idle);
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "A new version of Pelmix is available");
    EXPECT_NE(shown()->findChild<QPushButton*>("updateButtonInstallUpdate"), nullptr);
}

TEST_F(UpdateWindowTest, EmptyNotesShowNoAreaAndLongNotesScrollInIt) {
    struct Case {
        const char* name;
        std::string notes;
        bool area;
    };
    std::string longNotes;
    for (int i = 0; i < 5000; ++i)
        longNotes += "- change " + std::to_string(i) + " **done**\n";
    // Only a truly empty string leaves the area out: three spaces still get one, although nothing
    // in them is visible.
    for (const Case& c : std::vector<Case>{{"empty", "", false}, {"spaces", "   ", true}, {"long", longNotes, true}}) {
        SCOPED_TRACE(c.name);
        // Assigning alone would build the new window while the old one still exists. Dropping the
        // old one first means there is one at a time, and each case starts with a window never
        // shown before.
        window.reset();
        window = std::make_unique<UpdateWindow>(*updater);
        findRelease(c.notes);
        window->show();
        settle();
        EXPECT_EQ(shown()->findChild<QTextBrowser*>("releaseNotes") != nullptr, c.area);
        EXPECT_EQ(shown()->findChild<QLabel*>("releaseNotesLabel") != nullptr, c.area);
        // The long case has 5000 bullets, far more than fit in 600 pixels, so this holds only
        // while the view keeps its own height.
        EXPECT_LT(shown()->height(), 600) << "the notes scroll; the window does not grow with them";
        grab(("update-notes-" + std::string(c.name)).c_str());
    }
}

// Filling the notes view is the costly part of the window: it happens when the notes shown change, while the
// window is on screen, never again for a change of the update state.
TEST_F(UpdateWindowTest, TheNotesAreFilledOnlyWhenTheShownNotesChange) {
    findRelease();
    window->show();
    auto* notes = test::child<QTextBrowser>(shown(), "releaseNotes");
    int fills = 0;
    // Connected after the first fill, so the count starts at zero and covers later changes only.
    QObject::connect(notes->document(), &QTextDocument::contentsChanged, [&] { ++fills; });
    updater->check(false);
    client->failWith("offline");
    ASSERT_EQ(labelText(shown(), "updateHeadline"), "A new version of Pelmix is available");
    updater->check(true);
    // These are the same notes findRelease used, character for character, so a finished check with
    // an equal result must not touch the document.
    answerRelease("1.3", "## What is new\n- Faster taps, *gently*\n- A [page](https://a.example)");
    EXPECT_EQ(fills, 0) << "the same notes again";
    // The counter listens to this view's document. Had the view been replaced, the count would
    // stay at zero whatever the new one did.
    ASSERT_EQ(test::child<QTextBrowser>(shown(), "releaseNotes"), notes) << "the view was made anew";

    window->close();
    updater->check(true);
    answerRelease("1.4", "Other *notes*");
    EXPECT_EQ(fills, 0) << "new notes while the window is hidden";
    window->show();
    // One fill may signal several changes, so the count is only required to have moved. The old
    // pointer is still used below, so the same view must have taken the new notes.
    EXPECT_GT(fills, 0);
    EXPECT_EQ(notes->toPlainText(), "Other notes");
}

TEST_F(UpdateWindowTest, OneWindowShownAgainWithTheCurrentState) {
    window->show();
    QWidget* first = shown();
    // Closes the widget itself, as the window's own close button does, where the end of the test
    // goes through UpdateWindow. Both must only hide it, or `first` would no longer be valid.
    first->close();
    findRelease();
    window->show();
    EXPECT_EQ(shown(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(labelText(first, "updateHeadline"), "A new version of Pelmix is available");
    window->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(updater->state().kind, Kind::available) << "closing changes nothing";
}

TEST_F(UpdateWindowTest, AFiveLineFailureIsShownWholeAndTheWindowGrowsWithIt) {
    window->show();
    const std::string folder = "/home/someone/a folder with a rather long name/another folder inside it/and one more "
                               "level of folders below that one/Applications";
    const std::string message = "Pelmix can't write to " + folder + ". Download the update from GitHub instead. " +
                                "The folder belongs to another user, so the update could not replace it. Ask the "
                                "folder's owner to update Pelmix, or download the new version from the releases page.";
    // The content goes straight to the view, past the updater, so the message can be of any
    // length. The updater's own state does not change.
    view().showContent(updateContent(Updater::State::failed(message), std::nullopt, *AppVersion::parse("1.2")));
    settle();
    QCoreApplication::sendPostedEvents();
    auto* label = test::child<QLabel>(shown(), "updateSecondary");
    ASSERT_TRUE(label->isVisible());
    // The height the wrapped text needs at the width the label really got, so it is read only
    // after the layout has settled.
    const int needed = label->heightForWidth(label->width());
    // Checks the test's own message: with a font so small that it took fewer lines, the checks
    // below would prove little.
    EXPECT_GE(needed, 5 * label->fontMetrics().lineSpacing()) << "the message takes five lines or more";
    EXPECT_GE(label->height(), needed);
    // Positions are mapped to window coordinates so they can be compared. The label's lower edge
    // must be inside the window, then the button must start at or below that edge and end inside
    // the window as well.
    EXPECT_LE(label->mapTo(shown(), QPoint(0, label->height())).y(), shown()->height());
    auto* close = test::child<QPushButton>(shown(), "updateButtonClose");
    EXPECT_GE(close->mapTo(shown(), QPoint(0, 0)).y(), label->mapTo(shown(), QPoint(0, label->height())).y());
    EXPECT_LE(close->mapTo(shown(), QPoint(0, close->height())).y(), shown()->height());
    grab("update-failed-long");
}

TEST_F(UpdateWindowTest, PictureOfInstalling) {
    window->show();
    // Shows the installing state without starting an install, by handing its content to the view
    // directly.
    view().showContent(updateContent({Kind::installing, {}}, kRelease, *AppVersion::parse("1.2")));
    EXPECT_EQ(labelText(shown(), "updateHeadline"), "Installing… Pelmix will reopen in a moment.");
    grab("update-installing");
}

} // namespace
} // namespace pelmix
