/*
 * Shared string constants: the names of the notifications the model posts and observes, and the
 * user-info keys their payloads are read under.
 */
#pragma once

#include <QString>

// Names and user-info keys of the notifications the model posts and observes.
inline const QString OrraObjectUpdateNotification = QStringLiteral("OrraObjectUpdateNotification");
inline const QString OrraTreeBrowserUpdateNotification = QStringLiteral("OrraTreeBrowserUpdateNotification");
inline const QString OrraMediaChangedNotification = QStringLiteral("OrraMediaChangedNotification");
inline const QString KestraniImageBrowserSelectedNotification =
    QStringLiteral("KestraniImageBrowserSelectedNotification");

// Keys of the user-info entries, matched by exact text on both the posting side and the observing
// side.
inline const QString kTheOrraObjectKey = QStringLiteral("theOrraObject");
inline const QString kActionTypeKey = QStringLiteral("actionType");
inline const QString kTheTextKey = QStringLiteral("theText");
inline const QString kMediaListKey = QStringLiteral("mediaList");
