// The menu panel's segmented control of profiles: one segment per stored profile, in stored order, the active one
// on a highlight pill that slides when the active profile changes. Pressing a segment, or Ctrl+1 … Ctrl+9 for the
// first nine, makes that profile active. Up to four profiles share the width; more scroll sideways, fading out at
// the trailing edge, with the active segment centred each time the switcher comes on screen. Disabled while a
// calibration runs.
#pragma once

#include "app/AppModel.h"
#include "ui/common/AnimationClock.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QShortcut;
class QHBoxLayout;

namespace pelmix {

// More profiles than this scroll instead of sharing the width.
inline constexpr std::size_t kSwitcherFillLimit = 4;
// Width of the trailing fade of a scrolling switcher.
inline constexpr double kSwitcherFade = 18;

// Ctrl+1 … Ctrl+9 for the first nine segments (0-based `index` up to 8); none from the tenth.
std::optional<QKeySequence> segmentShortcut(int index);
// The name, two spaces and the shortcut ("Desk  Ctrl+1"); the name alone from the tenth segment.
QString segmentTooltip(const std::string& name, int index);
// The name, with ", not calibrated" when the segment shows the mark.
QString segmentAccessibleName(const std::string& name, bool notCalibrated);
// The track's fill: the text colour at 0.08 on dark surfaces, 0.06 on light ones.
double trackOpacity(bool dark);

// One segment: symbol, name and, when the profile needs calibration, an orange dot. The track draws the pill.
class ProfileSegment : public QAbstractButton {
    Q_OBJECT
public:
    ProfileSegment(std::string id, QWidget* parent = nullptr);

    const std::string& profileID() const { return id_; }
    void setProfile(const Profile& profile, int index, bool active, bool mark);
    bool isActive() const { return active_; }
    bool showsMark() const { return mark_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string id_;
    std::string name_;
    std::string symbol_;
    bool active_ = false;
    bool mark_ = false;
};

// The rounded track behind the segments, and the pill that moves between them.
class ProfileTrack : public QWidget {
    Q_OBJECT
public:
    ProfileTrack(AnimationClock& clock, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return row_; }
    // Puts the pill behind `segment`; `animate` makes it travel from where it is.
    void placePill(QWidget* segment, bool animate);
    QRectF pillRect() const;
    bool pillMoving() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AnimationClock& clock_;
    QHBoxLayout* row_;
    QWidget* target_ = nullptr;
    AnimatedValue x_, y_, w_, h_;
    bool placed_ = false;
    bool travelling_ = false;
};

class ProfileSwitcher : public QWidget {
    Q_OBJECT
public:
    ProfileSwitcher(AppModel& app, AnimationClock& clock, QWidget* parent = nullptr);
    ~ProfileSwitcher() override;

    bool scrolls() const { return scroll_ != nullptr; }
    QScrollArea* scrollArea() const { return scroll_; }
    ProfileTrack* track() const { return track_; }
    const std::vector<ProfileSegment*>& segments() const { return segments_; }
    ProfileSegment* segment(const std::string& id) const;
    const std::vector<QShortcut*>& shortcuts() const { return shortcuts_; }

    // Scrolls the active segment to the middle (done each time the switcher is shown).
    void centreActive();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refresh();
    void press(const std::string& id);

    AppModel& app_;
    AnimationClock& clock_;
    QScrollArea* scroll_ = nullptr;
    ProfileTrack* track_ = nullptr;
    std::vector<ProfileSegment*> segments_;
    std::vector<QShortcut*> shortcuts_;
    // (id, name, symbol) of the segments as built.
    std::vector<std::tuple<std::string, std::string, std::string>> built_;
    std::string shownActive_;
    bool animateNext_ = false; // the next change of the active profile comes from a press
};

} // namespace pelmix
