/*
 * Turns a pointer to a data member into a RecordProperty whose getter and setter move the member's
 * value as a QVariant. kindOf, valueClassOf and recordClassOf choose at compile time the column
 * kind, the stored value class and the referenced record class from the member's C++ type.
 * toVariant and fromVariant do the conversion in each direction and call themselves on the
 * elements of lists and maps. setField reuses field's accessors under the Set kind, and accepts
 * filters the collection elements read back.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <type_traits>

#include "src/project/src/store/RecordProperty.h"
#include "src/project/src/store/StoredRecord.h"

// Builds a class's property table from its members: the member's type
// decides the column kind. Every access holds the owner's field lock, as the
// model's own accessors do.
class RecordFields {
 public:
  template <class C, class T>
  static RecordProperty field(const char* name, T C::*member) {
    return RecordProperty(QString::fromLatin1(name), kindOf<T>(), valueClassOf<T>(), recordClassOf<T>(),
                          [member](const StoredRecord& owner) {
                            const C& self = static_cast<const C&>(owner);
                            // The lock is held while the member is copied into the QVariant, so a
                            // concurrent setter cannot change it halfway through.
                            std::lock_guard guard(owner.fieldLock());
                            return toVariant(self.*member);
                          },
                          [member](StoredRecord& owner, const QVariant& value) {
                            C& self = static_cast<C&>(owner);
                            // The conversion runs before the lock is taken, so the lock covers
                            // only the assignment.
                            T converted = fromVariant<T>(value);
                            std::lock_guard guard(owner.fieldLock());
                            self.*member = std::move(converted);
                          });
  }

  // A std::optional<QList<E>> member stored as a set rather than an array.
  template <class C, class E>
  static RecordProperty setField(const char* name, std::optional<QList<E>> C::*member) {
    // p is captured by value, so the new property keeps its own copies of field's getter and
    // setter; only the kind differs from the array form.
    RecordProperty p = field(name, member);
    return RecordProperty(p.name(), RecordProperty::Kind::Set, p.valueClass(), p.recordClass(),
                          [p](const StoredRecord& o) { return p.get(o); },
                          [p](StoredRecord& o, const QVariant& v) { p.set(o, v); });
  }

 private:
  // These traits recognise the shapes a member may take, a shared_ptr to a record or an optional
  // list or string-keyed map, and expose the element type so that the other helpers can recurse
  // into it.
  template <class T> struct IsShared : std::false_type {};
  template <class R> struct IsShared<std::shared_ptr<R>> : std::true_type {
    using Record = R;
  };
  template <class T> struct IsList : std::false_type {};
  template <class E> struct IsList<std::optional<QList<E>>> : std::true_type {
    using Element = E;
  };
  template <class T> struct IsMap : std::false_type {};
  template <class E> struct IsMap<std::optional<QMap<QString, E>>> : std::true_type {
    using Element = E;
  };

  template <class T> static constexpr bool isValue() {
    return std::is_same_v<T, QString> || std::is_same_v<T, QDateTime> || std::is_same_v<T, QByteArray> ||
           std::is_same_v<T, QVariant>;
  }

  template <class T> static RecordProperty::Kind kindOf() {
    using K = RecordProperty::Kind;
    // Character types are integral, so they must be tested before the integer branches or they
    // would become IntegerScalar or UnsignedScalar.
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>) {
      return K::CharacterScalar;
    } else if constexpr (std::is_floating_point_v<T>) {
      return K::FloatingScalar;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
      return K::UnsignedScalar;
    } else if constexpr (std::is_integral_v<T>) {
      return K::IntegerScalar;
    } else if constexpr (isValue<T>()) {
      return K::Value;
    } else if constexpr (IsShared<T>::value) {
      return K::Reference;
    } else if constexpr (IsList<T>::value) {
      return K::Array;
    } else {
      static_assert(IsMap<T>::value, "type has no column kind");
      return K::Dictionary;
    }
  }

  // A collection reports its element's class, e.g. std::optional<QList<QString>> gives "NSString";
  // scalars and records give an empty name.
  template <class T> static QString valueClassOf() {
    if constexpr (IsList<T>::value) {
      return valueClassOf<typename IsList<T>::Element>();
    } else if constexpr (IsMap<T>::value) {
      return valueClassOf<typename IsMap<T>::Element>();
    } else if constexpr (std::is_same_v<T, QString>) {
      return QStringLiteral("NSString");
    } else if constexpr (std::is_same_v<T, QDateTime>) {
      return QStringLiteral("NSDate");
    } else if constexpr (std::is_same_v<T, QByteArray>) {
      return QStringLiteral("NSData");
    } else if constexpr (std::is_same_v<T, QVariant>) {
      return QStringLiteral("NSNumber");
    } else {
      return QString();
    }
  }

  template <class T> static const RecordClass* recordClassOf() {
    if constexpr (IsShared<T>::value) {
      // Needs the record type to have a static staticClass() returning its RecordClass.
      return &IsShared<T>::Record::staticClass();
    } else if constexpr (IsList<T>::value) {
      return recordClassOf<typename IsList<T>::Element>();
    } else if constexpr (IsMap<T>::value) {
      return recordClassOf<typename IsMap<T>::Element>();
    } else {
      return nullptr;
    }
  }

  // The bool branch comes before the unsigned one for the same reason as in kindOf; other integers
  // widen to qint64 or quint64, e.g. a quint16 65535 becomes a quint64 65535.
  template <class T> static QVariant toVariant(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      return QVariant(v);
    } else if constexpr (std::is_floating_point_v<T>) {
      return QVariant(static_cast<double>(v));
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
      return QVariant(static_cast<quint64>(v));
    } else if constexpr (std::is_integral_v<T>) {
      return QVariant(static_cast<qint64>(v));
    } else if constexpr (std::is_same_v<T, QVariant>) {
      return v;
    } else if constexpr (isValue<T>()) {
      // An invalid QDateTime or a null QString or QByteArray becomes an invalid QVariant, the none
      // form.
      if constexpr (std::is_same_v<T, QDateTime>) {
        if (!v.isValid()) return QVariant();
      } else {
        if (v.isNull()) return QVariant();
      }
      return QVariant(v);
    } else if constexpr (IsShared<T>::value) {
      if (!v) return QVariant();
      // A record is upcast to std::shared_ptr<StoredRecord>, the one record form that values move
      // in.
      return QVariant::fromValue(std::static_pointer_cast<StoredRecord>(v));
    } else if constexpr (IsList<T>::value) {
      if (!v) return QVariant();
      QVariantList list;
      list.reserve(v->size());
      for (const auto& e : *v) list.append(toVariant(e));
      return list;
    } else {
      if (!v) return QVariant();
      QVariantMap map;
      for (auto it = v->begin(); it != v->end(); ++it) map.insert(it.key(), toVariant(it.value()));
      return map;
    }
  }

  // An invalid QVariant gives an empty QString, QDateTime or QByteArray, a null pointer, or
  // std::nullopt for a collection.
  template <class T> static T fromVariant(const QVariant& v) {
    if constexpr (std::is_same_v<T, bool>) {
      return v.toBool();
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(v.toDouble());
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
      return static_cast<T>(v.toULongLong());
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(v.toLongLong());
    } else if constexpr (std::is_same_v<T, QVariant>) {
      return v;
    } else if constexpr (std::is_same_v<T, QString>) {
      return v.isValid() ? v.toString() : QString();
    } else if constexpr (std::is_same_v<T, QDateTime>) {
      return v.isValid() ? v.toDateTime() : QDateTime();
    } else if constexpr (std::is_same_v<T, QByteArray>) {
      return v.isValid() ? v.toByteArray() : QByteArray();
    } else if constexpr (IsShared<T>::value) {
      using R = typename IsShared<T>::Record;
      // A value that is not a record gives null, and so does a record of another class, because
      // dynamic_pointer_cast fails on it.
      if (!v.canConvert<std::shared_ptr<StoredRecord>>()) return nullptr;
      return std::dynamic_pointer_cast<R>(v.value<std::shared_ptr<StoredRecord>>());
    } else if constexpr (IsList<T>::value) {
      using E = typename IsList<T>::Element;
      // Only an invalid value gives nullopt; a valid value that is not a list gives an empty list
      // through toList().
      if (!v.isValid()) return std::nullopt;
      QList<E> list;
      for (const QVariant& e : v.toList()) {
        // An element that fails accepts is dropped rather than left as a gap, so [a, x, b], where
        // x belongs to another class, reads back as [a, b].
        if (accepts<E>(e)) list.append(fromVariant<E>(e));
      }
      return list;
    } else {
      using E = typename IsMap<T>::Element;
      if (!v.isValid()) return std::nullopt;
      QMap<QString, E> map;
      const QVariantMap source = v.toMap();
      for (auto it = source.begin(); it != source.end(); ++it) {
        if (accepts<E>(it.value())) map.insert(it.key(), fromVariant<E>(it.value()));
      }
      return map;
    }
  }

  // Whether an element read back fits a collection of E (a row of another
  // class or kind is left out, so the list closes up).
  template <class E> static bool accepts(const QVariant& e) {
    // A record element needs both the conversion and the matching dynamic type, a QVariant element
    // only needs to be valid, and every other element type goes by QVariant::canConvert.
    if constexpr (IsShared<E>::value) {
      using R = typename IsShared<E>::Record;
      return e.canConvert<std::shared_ptr<StoredRecord>>() &&
             std::dynamic_pointer_cast<R>(e.value<std::shared_ptr<StoredRecord>>()) != nullptr;
    } else if constexpr (std::is_same_v<E, QVariant>) {
      return e.isValid();
    } else {
      return e.canConvert<E>();
    }
  }
};
