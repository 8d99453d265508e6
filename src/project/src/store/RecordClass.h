#pragma once

#include <QString>
#include <QStringList>
#include <QHash>
#include <functional>
#include <mutex>
#include <memory>
#include <vector>

#include "src/project/src/store/RecordProperty.h"

class StoredRecord;

// What the persistence layer knows of a persistent class: its name, its
// superclass, its declared properties in declaration order and how to make
// an empty instance. Classes register by name when their description is made.
class RecordClass {
 public:
  using Factory = std::function<std::shared_ptr<StoredRecord>()>;

  RecordClass(QString name, const RecordClass* superclass, Factory factory,
              std::vector<RecordProperty> ownProperties);

  const QString& name() const { return name_; }
  const QString& tableName() const { return tableName_; }
  const RecordClass* superclass() const { return superclass_; }
  // The superclass's properties first, then the class's own.
  const std::vector<const RecordProperty*>& properties() const { return properties_; }
  const RecordProperty* property(const QString& name) const;
  // The property that a column of that name reads into (through the naming
  // rule), or null.
  const RecordProperty* propertyForColumn(const char* columnName) const;
  std::shared_ptr<StoredRecord> create() const { return factory_(); }

  // Whether records of this class are saved when an owner's collection holds
  // them; media are saved by their own callers.
  bool savedWithOwner() const { return savedWithOwner_; }
  void setSavedWithOwner(bool saved) { savedWithOwner_ = saved; }

  // Lists of property names to index; none for the model's classes.
  const std::vector<QStringList>& indices() const { return indices_; }
  void setIndices(std::vector<QStringList> indices) { indices_ = std::move(indices); }

  // The registered class of that name, or null.
  static const RecordClass* named(const QString& name);

 private:
  QString name_;
  QString tableName_;
  const RecordClass* superclass_;
  Factory factory_;
  std::vector<RecordProperty> own_;
  std::vector<const RecordProperty*> properties_;
  bool savedWithOwner_ = true;
  std::vector<QStringList> indices_;
  mutable std::mutex columnLock_;
  mutable QHash<QByteArray, const RecordProperty*> byColumn_;
};
