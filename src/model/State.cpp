/*
 * Builds an OLE DB connection text whose data source is sys.mdb in the folder apppath.
 */
#include "State.h"

State::State(QObject* parent) : QObject(parent) {}

QString State::connectionText() const
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + apppath +
           QStringLiteral("/sys.mdb;Mode=ReadWrite;Persist Security Info=False;Jet OLEDB:Database ");
}
