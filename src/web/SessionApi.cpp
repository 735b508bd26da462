/*
 * Answers its calls at once: logout is left to WebAccess, which ends the session and clears the
 * cookie, while the status and the vocabulary are wrapped as JSON documents.
 */
#include "SessionApi.h"

#include "web/VocabularyJson.h"
#include "web/WebAccess.h"
#include "web/WebStatus.h"

#include <QJsonDocument>

void SessionApi::logout(const WebCall& call)
{
    call.respond(m_access.logout(call.request));
}

void SessionApi::getStatus(const WebCall& call)
{
    call.respond(HttpResponse::json(QJsonDocument(m_status.status())));
}

void SessionApi::getVocabulary(const WebCall& call)
{
    call.respond(HttpResponse::json(QJsonDocument(vocabularyjson::vocabulary())));
}
