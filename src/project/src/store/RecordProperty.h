#pragma once

#include <QString>
#include <QVariant>
#include <functional>

class RecordClass;
class StoredRecord;

// One persistent property of a record class: its name, its column kind and
// how the layer reads and writes it on an object. Values move as QVariants:
// numbers as qint64/quint64/double/bool, texts, dates, data, records as
// std::shared_ptr<StoredRecord>, arrays and sets as QVariantList, dictionaries
// as QVariantMap; an invalid QVariant is none.
class RecordProperty {
 public:
  enum class Kind {
    IntegerScalar,   // INTEGER
    UnsignedScalar,  // INTEGER, read back unsigned
    CharacterScalar, // TEXT
    FloatingScalar,  // REAL
    Value,           // a value class's column type
    Reference,       // TEXT "Class-pk"
    Array,           // child table, array form
    Dictionary,      // child table, dictionary form
    Set,             // child table, set form
  };

  using Getter = std::function<QVariant(const StoredRecord&)>;
  using Setter = std::function<void(StoredRecord&, const QVariant&)>;

  // valueClass: for Value properties and value-element collections the
  // stored class ("NSString", "NSNumber", "NSDate", "NSData"). recordClass:
  // the referenced class, or the element class of a record collection.
  RecordProperty(QString name, Kind kind, QString valueClass, const RecordClass* recordClass, Getter getter,
                 Setter setter);

  const QString& name() const { return name_; }
  const QString& columnName() const { return columnName_; }
  Kind kind() const { return kind_; }
  const QString& valueClass() const { return valueClass_; }
  const RecordClass* recordClass() const { return recordClass_; }

  bool isCollection() const { return kind_ == Kind::Array || kind_ == Kind::Dictionary || kind_ == Kind::Set; }
  // The declared type of the column; empty for collections.
  QString declaredType() const;
  // Value classes whose form is a blob.
  bool storedInBlob() const { return kind_ == Kind::Value && valueClass_ == "NSData"; }

  QVariant get(const StoredRecord& owner) const { return getter_(owner); }
  void set(StoredRecord& owner, const QVariant& value) const { setter_(owner, value); }

 private:
  QString name_;
  QString columnName_;
  Kind kind_;
  QString valueClass_;
  const RecordClass* recordClass_;
  Getter getter_;
  Setter setter_;
};
