#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Small file utilities of the application shell (main thread).

// A floating open panel for any file type: the chosen paths, or none when
// the user cancelled.
std::optional<QStringList> runOpenPanel(bool canChooseDirectories, bool canChooseFiles, bool allowsMultiple);
// True when the path exists, is a directory and is writable; logs why not.
bool isWritableDirectory(const QString& path);
// True when no file is left at the path (nothing existed, or it was removed).
bool deleteFileIfExists(const QString& path);
