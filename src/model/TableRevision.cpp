/*
 * Hashes fields incrementally, so the order of the add calls counts; text() shortens the digest to
 * 8 bytes.
 */
#include "TableRevision.h"

TableRevision& TableRevision::add(const QString& field)
{
    const QByteArray bytes = field.toUtf8();
    m_hash.addData(QByteArray::number(bytes.size()) + ':');
    m_hash.addData(bytes);
    return *this;
}

QString TableRevision::text() const
{
    return QString::fromLatin1(m_hash.result().toHex().left(16));
}
