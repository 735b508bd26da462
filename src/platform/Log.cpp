/*
 * Defines the logging categories once for the program; filter rules such as "qcring.*" match their
 * names.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcApp, "qcring.app")
Q_LOGGING_CATEGORY(lcDb, "qcring.db")
Q_LOGGING_CATEGORY(lcAudio, "qcring.audio")
Q_LOGGING_CATEGORY(lcSerial, "qcring.serial")
Q_LOGGING_CATEGORY(lcSchedule, "qcring.schedule")
Q_LOGGING_CATEGORY(lcNet, "qcring.net")
Q_LOGGING_CATEGORY(lcOps, "qcring.operations")
