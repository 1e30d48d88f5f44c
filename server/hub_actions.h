// The query-string actions of the server frame: the login check, and adding and removing
// hubs of the hub list. The request layer's action table names them; startServer installs
// them there (WSQL_InstallServerActions) before any request is served.
#ifndef WEBSQL_SERVER_HUB_ACTIONS_H
#define WEBSQL_SERVER_HUB_ACTIONS_H

class WSQL_HttpServer;
class WSQL_Hub;

// WSQL_QRV_Login: 0 after a login, 1 for missing or unexpected keys (nothing written), else
// the data server's login status (401 page written). WSQL_AddHub / WSQL_DeleteHub: 0, or 1
// after an error page (401 page on a validating hub without valid credentials).
int WSQL_QRV_Login(WSQL_HttpServer* server, WSQL_Hub* hub);
int WSQL_AddHub(WSQL_HttpServer* server, WSQL_Hub* hub);
int WSQL_DeleteHub(WSQL_HttpServer* server, WSQL_Hub* hub);

// Puts the three handlers into the action table. Idempotent.
void WSQL_InstallServerActions();

#endif
