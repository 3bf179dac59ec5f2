#include "platform/ui/core/automation.h"
namespace zarn::ui {
AutomationServer::AutomationServer(QObject* parent) : QObject(parent) {}
AutomationServer::~AutomationServer() = default;
bool AutomationServer::listen(const QString&) { return false; }
void AutomationServer::onConnection() {}
void AutomationServer::onReadable(QLocalSocket*) {}
void AutomationServer::handle(QLocalSocket*, const QJsonObject&) {}
}
