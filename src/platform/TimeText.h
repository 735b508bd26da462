#pragma once
// Times of day as text: parsing what operators and stores hold ("8:00", "08:00:00",
// "1899-12-30 08:00:00") and the long-time form shown everywhere ("8:00:00").
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

std::optional<QTime> parseTimeOfDay(const QString& text);

// Hours without a leading zero, two-digit minutes and seconds: 7:30:00.
QString longTimeText(const QTime& time);

// The text every store holds: 07:30:00, so that text order is time order.
QString storedTimeText(const QTime& time);

// The main window's clock: Chinese short date and long time, 2026/12/15 7:30:00.
QString clockText(const QDateTime& instant);
