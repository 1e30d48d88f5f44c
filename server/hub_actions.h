// The query-string actions of the server frame: the login check, and adding and removing
// hubs of the hub list. The request layer's action table names them; startServer installs
// them there (WSQL_InstallServerActions) before any request is served.
#ifndef WEBSQL_SERVER_HUB_ACTIONS_H
#define WEBSQL_SERVER_HUB_ACTIONS_H

class WSQL_HttpServer;
class WSQL_Hub;

// What a hub action gives besides a data-server status.
enum WSQL_HubActionStatus : int {
  WSQL_ACTION_DONE = 0,      // the login made; the hub added or removed (its page written)
  WSQL_ACTION_NOT_DONE = 1,  // login: missing or unexpected keys, nothing written;
                             // add/delete: the error page written
};

// WSQL_QRV_Login: WSQL_ACTION_DONE after a login, WSQL_ACTION_NOT_DONE for missing or
// unexpected keys (nothing written), else the data server's login status (401 page
// written). WSQL_AddHub / WSQL_DeleteHub: WSQL_ACTION_DONE, or WSQL_ACTION_NOT_DONE after an
// error page (401 page on a validating hub without valid credentials).
[[nodiscard]] int WSQL_QRV_Login(WSQL_HttpServer* server, WSQL_Hub* hub);
[[nodiscard]] int WSQL_AddHub(WSQL_HttpServer* server, WSQL_Hub* hub);
[[nodiscard]] int WSQL_DeleteHub(WSQL_HttpServer* server, WSQL_Hub* hub);

// Puts the three handlers into the action table. Idempotent.
void WSQL_InstallServerActions();

#endif
