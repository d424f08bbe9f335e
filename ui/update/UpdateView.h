// The update window's content: the application's icon and, beside it, what the updater is doing or found, redrawn
// whenever its state or its known release changes. 560 wide; its height follows the content.
#pragma once

// moc reads the standard library's concepts (through <compare>) as errors; it needs none of these declarations.
#ifndef Q_MOC_RUN
#include "ui/update/UpdateContent.h"
#endif

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTextBrowser;
class QTextDocument;
class QVBoxLayout;

namespace pelmix {

class UpdateView : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> close;
        std::function<void(const std::string& url)> openURL;
    };

    static constexpr int kWidth = 560;
    static constexpr int kNotesHeight = 160;

    UpdateView(Updater& updater, Hooks hooks, QWidget* parent = nullptr);
    ~UpdateView() override;

    // Lays out `content` in place of what is shown (what a change of the updater does).
    void showContent(const UpdateContent& content);
    const UpdateContent& content() const { return content_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fillNotesWhenShown();
    void run(UpdateAction action);
    QPushButton* button(UpdateButton::Role role) const;

    Updater& updater_;
    Hooks hooks_;
    UpdateContent content_;
    QWidget* column_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    std::vector<std::pair<UpdateButton, QPushButton*>> buttons_;
    QTextBrowser* notes_ = nullptr; // one notes view, moved into each content that shows notes
    std::string shownNotes_;        // the notes of the content shown
    std::string filledNotes_;       // the notes the view holds
};

// Qt lays a paragraph out in time that grows with the square of its styled runs: a paragraph shows this many at
// most, and the rest of it plain, so notes of thousands of tiny runs fill in linear time.
inline constexpr int kMaxStyledRunsPerParagraph = 256;
// The styled notes as a document of plain runs: bold, italic, code, strike-through and https links.
void fillNotes(QTextDocument& document, const std::string& notes, const QColor& linkColor);

} // namespace pelmix
