#pragma once
// The revision of a table of sys.mdb that an editor saves over: the start of the SHA-1 of the
// table's entries as the system reads them, so any change to them, whoever made it (a window,
// the web console, the command line, the previous version, another program), changes it. A
// save over a revision reads the table again inside its own write transaction and writes only
// while the revision is still the one its editor started from. Nothing is kept beside the
// tables for it: a counter would have to be stored in sys.mdb, and the previous version and
// other tools would write the tables without counting; the data's own hash counts their
// changes too, and sys.mdb keeps the layout they read and write.
#include <QCryptographicHash>
#include <QString>

// A table's entries, field by field, into its revision.
class TableRevision
{
public:
    // Each field is taken with its length, so ("ab", "c") and ("a", "bc") differ.
    TableRevision& add(const QString& field);
    // 16 hex digits.
    QString text() const;

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
};

// What a save over a revision did.
struct TableSave
{
    enum class Kind
    {
        Saved,
        Conflict, // the table holds another revision: nothing was written
        Failed,
    };
    Kind kind = Kind::Saved;
    QString failure;  // Failed: the message for the operator
    QString revision; // Saved: the table's revision now; Conflict: the one it holds
};
