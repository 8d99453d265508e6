// One file's result of a gathering or an import, and the text keys of its reasons.
#include "src/project/src/import/ImportFileResult.h"

#include "platform/cocoa/Bundle.h"

namespace {

// Pairs each left-out reason with the text key the notifications and the localized strings use;
// None has no entry.
struct ReasonName {
  ImportFileResult::Reason reason;
  const char* key;
};

// One table serves both directions, so a reason added here is both written out by reasonKey and
// read back by reasonFromKey.
constexpr ReasonName kReasonNames[] = {
    {ImportFileResult::Reason::DiskFull, "reasonDiskFull"},
    {ImportFileResult::Reason::CardRemoved, "reasonCardRemoved"},
    {ImportFileResult::Reason::Unreadable, "reasonUnreadable"},
    {ImportFileResult::Reason::NotRegularFile, "reasonNotRegularFile"},
    {ImportFileResult::Reason::LinkSkipped, "reasonLinkSkipped"},
    {ImportFileResult::Reason::NameTooLong, "reasonNameTooLong"},
    {ImportFileResult::Reason::NameUnreadable, "reasonNameUnreadable"},
    {ImportFileResult::Reason::Changed, "reasonChangedWhileCopied"},
    {ImportFileResult::Reason::NotWritten, "reasonNotWritten"},
    {ImportFileResult::Reason::NotSaved, "reasonNotSaved"},
};

}  // namespace

// A linear search over the table; None has no entry, so it falls through to the empty key.
const char* ImportFileResult::reasonKey(Reason reason) {
  for (const ReasonName& r : kReasonNames)
    if (r.reason == reason) return r.key;
  return "";
}

// Matches the key exactly; an unknown or empty key falls back to Unreadable, so a left-out file
// never comes back as imported.
ImportFileResult::Reason ImportFileResult::reasonFromKey(const QString& key) {
  for (const ReasonName& r : kReasonNames)
    if (key == QLatin1String(r.key)) return r.reason;
  return Reason::Unreadable;
}

// An imported file has no reason to show.
QString ImportFileResult::reasonText() const {
  if (imported()) return QString();
  return Bundle::localizedString(QString::fromLatin1(reasonKey(reason)));
}

// Example: names {a, b} with keys {reasonDiskFull} give a as DiskFull and b as Unreadable; keys
// past the last name are ignored, and no media is attached.
QList<ImportFileResult> ImportFileResult::fromLists(const QStringList& names, const QStringList& reasonKeys) {
  QList<ImportFileResult> results;
  for (qsizetype i = 0; i < names.size(); ++i)
    results.append({names[i], i < reasonKeys.size() ? reasonFromKey(reasonKeys[i]) : Reason::Unreadable, nullptr});
  return results;
}

QStringList ImportFileResult::names(const QList<ImportFileResult>& results) {
  QStringList out;
  for (const ImportFileResult& r : results) out << r.name;
  return out;
}

// The counterpart of fromLists; an imported result writes the empty key, which fromLists would
// read back as Unreadable.
QStringList ImportFileResult::reasonKeys(const QList<ImportFileResult>& results) {
  QStringList out;
  for (const ImportFileResult& r : results) out << QString::fromLatin1(reasonKey(r.reason));
  return out;
}
