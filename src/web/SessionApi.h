#pragma once
// The web API's session and its view: logging out, the status the page shows (the same as the
// live socket pushes) and the words it shows it in. UI thread.
#include "web/WebCall.h"

class WebAccess;
class WebStatus;

class SessionApi
{
public:
    SessionApi(WebAccess& access, const WebStatus& status) : m_access(access), m_status(status) {}

    void logout(const WebCall& call);
    void getStatus(const WebCall& call);
    void getVocabulary(const WebCall& call);

private:
    WebAccess& m_access;
    const WebStatus& m_status;
};
