#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <optional>

// The data of an "OrraMediaItemsDropType" drag: the keys of the dragged
// media as a JSON array of integers. Keys, not browser positions: positions
// change while a drag is under way.
namespace mediadrag {

inline QByteArray encode(const QList<int>& keys) {
  QJsonArray array;
  for (int key : keys) array.append(key);
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// None for data that is not such an array.
inline std::optional<QList<int>> decode(const QByteArray& data) {
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QList<int> keys;
  for (const QJsonValue& value : document.array()) {
    if (!value.isDouble() || value.toDouble() != static_cast<double>(value.toInt())) return std::nullopt;
    keys.append(value.toInt());
  }
  return keys;
}

}  // namespace mediadrag
