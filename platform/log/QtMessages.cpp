/*
 * Sends each Qt message, formatted by qFormatLogMessage, through writeStandardError, and aborts on
 * a fatal one only after its text was written.
 */
#include "platform/log/StandardError.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>

namespace pelmix {

void writeQtMessagesSafely() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        writeStandardError(qFormatLogMessage(type, context, message).toStdString() + '\n');
        if (type == QtFatalMsg)
            std::abort();
    });
}

} // namespace pelmix
