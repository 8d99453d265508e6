#pragma once

#include <QVariantMap>
#include <cstdint>
#include <optional>

// One step of a gathering's or an import's progress, as "ImportProgressNotification" carries it.
struct ImportProgress {
  std::optional<int> totalFileCount = std::nullopt;  // the files to come, once
  std::optional<int> processedCount = std::nullopt;  // the files done so far
  // Within the file being copied (an import that copies).
  bool hasBytes = false;
  std::uint64_t bytesCopied = 0;
  std::uint64_t bytesTotal = 0;
  // A batch import's own counts: copies made (with those still being checked) and media saved.
  std::optional<int> copiedCount = std::nullopt;
  std::optional<int> savedCount = std::nullopt;
  std::optional<bool> copyContent = std::nullopt;
  std::optional<int> batchIndex = std::nullopt;

  // The notification's user info.
  QVariantMap userInfo() const {
    QVariantMap info;
    if (totalFileCount) info.insert(QStringLiteral("totalFileCount"), *totalFileCount);
    if (processedCount) info.insert(QStringLiteral("processedCount"), *processedCount);
    if (hasBytes) {
      info.insert(QStringLiteral("bytesCopied"), qulonglong(bytesCopied));
      info.insert(QStringLiteral("bytesTotal"), qulonglong(bytesTotal));
    }
    if (copiedCount) info.insert(QStringLiteral("copiedCount"), *copiedCount);
    if (savedCount) info.insert(QStringLiteral("savedCount"), *savedCount);
    if (copyContent) info.insert(QStringLiteral("copyContent"), *copyContent);
    if (batchIndex) info.insert(QStringLiteral("batchIndex"), *batchIndex);
    return info;
  }
};
