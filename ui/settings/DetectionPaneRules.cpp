/*
 * Turns sensor status, settings and tap records into the texts and slider descriptions that the
 * detection pane shows. The functions create no widgets and keep no state apart from the slider
 * specs, which are built on first use and then shared. Each spec carries its own reader, writer
 * and formatter, so the pane can treat all sliders alike.
 */
#include "ui/settings/DetectionPaneRules.h"

#include "engine/records/Grid.h"
#include "ui/common/Percent.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace pelmix {

std::vector<QString> sensorFigures(const SensorStatus& status) {
    std::vector<QString> figures{QString::asprintf("%.0f Hz", status.rate),
                                 QString::asprintf("Noise %.2f °/s", status.noise),
                                 QString::asprintf("Trigger %.2f °/s", status.threshold)};
    // The lid comes last because it is optional: leaving it out does not shift the index of the
    // other three figures.
    if (status.lid)
        figures.push_back(QStringLiteral("Lid %1°").arg(*status.lid));
    return figures;
}

QString tapStrengthDescription(double minTapStrength) {
    return QString::asprintf("Softer taps than %.1f °/s are not recorded or acted on. A screen tap moves a larger, "
                             "heavier MacBook less, so Pelmix sets this from your own calibration taps",
                             minTapStrength);
}

namespace {

// Builds a spec for one number of the detector settings; the member pointer serves both the reader
// and the writer. The name and format pointers are stored without copying the text, so they must
// outlive the spec, as string literals do. The format must take exactly one double.
SliderSpec row(const char* name, const char* title, const char* help, double lo, double hi, double step,
               double DetectorSettings::*field, const char* format) {
    return {name,
            QString::fromUtf8(title),
            QString::fromUtf8(help),
            lo,
            hi,
            step,
            [field](const AppConfig& c) { return c.detector.*field; },
            [field](AppConfig& c, double v) { c.detector.*field = v; },
            [format](double v) { return QString::asprintf(format, v); }};
}

} // namespace

// Written out instead of built with row(), because this value lies directly in AppConfig and row()
// only accepts fields of DetectorSettings.
const SliderSpec& minTapStrengthSlider() {
    static const SliderSpec spec{"minTapStrength",
                                 QStringLiteral("Minimum tap strength"),
                                 QStringLiteral("Lower it if crisp taps are refused as too soft"),
                                 0.5,
                                 10,
                                 0.1,
                                 [](const AppConfig& c) { return c.minTapStrength; },
                                 [](AppConfig& c, double v) { c.minTapStrength = v; },
                                 [](double v) { return QString::asprintf("%.1f °/s", v); }};
    return spec;
}

// The pane adds its rows in the order of this list.
const std::vector<SliderSpec>& detectorSliders() {
    static const std::vector<SliderSpec> specs{
        row("k", "Trigger", "How far above the resting noise a tap must rise", 2, 15, 0.5, &DetectorSettings::k,
            "%.1f× noise"),
        row("minThreshold", "Minimum", "Raise if bumps register as taps. Lower if gentle taps are missed", 0.2, 20, 0.1,
            &DetectorSettings::minThreshold, "%.1f °/s"),
        row("refractory", "Gap between taps", "Shorter allows quicker repeat taps", 0.15, 1, 0.05,
            &DetectorSettings::refractory, "%.2f s"),
        row("gateSeconds", "Pause after typing", "Taps this soon after a key, click or scroll are ignored", 0, 1, 0.05,
            &DetectorSettings::gateSeconds, "%.2f s"),
    };
    return specs;
}

QString recordTitle(const TapRecord& record) {
    const QString detail = QString::fromStdString(record.detail);
    const auto zone = record.label ? zoneIndex(*record.label) : std::nullopt;
    // A record without a label and one whose label is not a zone both end here and show the detail
    // alone.
    if (!zone)
        return detail;
    // Zone indexes start at 0 and the shown numbers at 1, so index 1 reads "Zone 2 · " followed by
    // the detail.
    return QStringLiteral("Zone %1 · ").arg(*zone + 1) + detail;
}

std::optional<QString> recordConfidence(const TapRecord& record) {
    if (!record.confidence)
        return std::nullopt;
    return percentText(*record.confidence);
}

QString recordTime(const TapRecord& record) {
    // The date is in seconds. The limit keeps the conversion below in range: 1e13 seconds are 1e16
    // milliseconds, well within a qint64. Dates beyond it, infinities and NaN give an empty text.
    if (!std::isfinite(record.date) || std::abs(record.date) > 1e13)
        return {};
    // The locale's short time (hours and minutes, a day-period marker where it uses one) with the seconds added.
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // For example "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP". A format that
    // already has seconds stays as it is.
    if (!format.contains(QLatin1Char('s')))
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(record.date * 1000)));
    return locale.toString(when.time(), format);
}

} // namespace pelmix
