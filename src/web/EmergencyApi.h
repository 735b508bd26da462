#pragma once
// The web API's actions on the emergency broadcast or drill: the sounds to choose from, its
// start, its end. UI thread.
#include "web/WebCall.h"

#include <QObject>

class Operations;

class EmergencyApi : public QObject
{
    Q_OBJECT
public:
    explicit EmergencyApi(Operations& operations, QObject* parent = nullptr);

    void getEmergencySounds(const WebCall& call);
    void startEmergency(const WebCall& call);
    void endEmergency(const WebCall& call);

private:
    Operations& m_operations;
};
