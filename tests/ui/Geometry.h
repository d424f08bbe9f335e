// Geometry checks a person would make looking at a picture: no text cut short.
#pragma once

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelmix::test {

// Every label shown under `root` is at least as tall as its text needs at the width it got.
inline void expectLabelsFit(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        const int needed =
            label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
}

} // namespace pelmix::test
