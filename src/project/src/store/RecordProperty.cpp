// Reads and writes one persistent property of a record as a QVariant.
#include "src/project/src/store/RecordProperty.h"

#include "src/project/src/store/RecordColumnName.h"

// The column name is derived once from the property name, e.g. "dateMetaData" becomes
// "date_meta_data".
RecordProperty::RecordProperty(QString name, Kind kind, QString valueClass, const RecordClass* recordClass,
                               Getter getter, Setter setter)
    : name_(std::move(name)),
      columnName_(RecordColumnName::stringAsSQLColumnName(name_)),
      kind_(kind),
      valueClass_(std::move(valueClass)),
      recordClass_(recordClass),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {}

QString RecordProperty::declaredType() const {
  switch (kind_) {
    case Kind::IntegerScalar:
    case Kind::UnsignedScalar:
      return QStringLiteral("INTEGER");
    case Kind::CharacterScalar:
    // A reference is stored as the text "Class-pk", so it shares TEXT with character scalars.
    case Kind::Reference:
      return QStringLiteral("TEXT");
    case Kind::FloatingScalar:
      return QStringLiteral("REAL");
    case Kind::Value:
      if (valueClass_ == "NSString") return QStringLiteral("TEXT");
      if (valueClass_ == "NSData") return QStringLiteral("BLOB");
      // Any value class other than NSString and NSData, that is NSNumber and NSDate, gets REAL.
      return QStringLiteral("REAL");  // numbers and dates
    // Array, Dictionary and Set land here, since they live in child tables and have no column of
    // their own.
    default:
      return QString();
  }
}
