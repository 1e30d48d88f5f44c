/* Bare libmicrohttpd server for comparison with the gateway's file server: answers every
 * request with the same bytes from memory, with the daemon set up as the gateway's is
 * (internal thread pool of one thread per core, automatic polling).
 *
 *   bare_http_server PORT FILE      serves FILE's contents (read once) until killed */
#include <microhttpd.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char* gBody;
static size_t gLength;

static enum MHD_Result answer(void* cls, struct MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* upload, size_t* uploadSize, void** context) {
  (void)cls;
  (void)url;
  (void)method;
  (void)version;
  (void)upload;
  if (*context == NULL) {
    *context = connection; /* first call: headers only */
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  struct MHD_Response* response = MHD_create_response_from_buffer(gLength, gBody, MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html");
  enum MHD_Result rc = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return rc;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bare_http_server PORT FILE\n");
    return 2;
  }
  char* end = NULL;
  long port = strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || port < 1 || port > 65535) {
    fprintf(stderr, "bare_http_server: %s is no port number\n", argv[1]);
    return 2;
  }
  FILE* file = fopen(argv[2], "rb");
  if (file == NULL) {
    perror(argv[2]);
    return 1;
  }
  long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  if (size < 0 || fseek(file, 0, SEEK_SET) != 0) {
    perror(argv[2]);
    return 1;
  }
  gLength = (size_t)size;
  gBody = malloc(gLength ? gLength : 1);
  if (gBody == NULL || fread(gBody, 1, gLength, file) != gLength) return 1;
  (void)fclose(file);  // read only: nothing is lost when closing fails
  // The stop signals are blocked before the daemon's threads start, so that they inherit
  // the mask and the signal reaches sigwait below instead of ending the process.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, NULL);
  long threads = sysconf(_SC_NPROCESSORS_ONLN);
  struct MHD_Daemon* daemon =
      MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO, (uint16_t)port, NULL, NULL, &answer, NULL,
                       MHD_OPTION_THREAD_POOL_SIZE, (unsigned)(threads > 0 ? threads : 1), MHD_OPTION_CONNECTION_LIMIT,
                       1024u, MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_END);
  if (daemon == NULL) {
    fprintf(stderr, "bare_http_server: cannot listen on port %s\n", argv[1]);
    return 1;
  }
  int received;
  sigwait(&stop, &received);
  MHD_stop_daemon(daemon);
  free(gBody);
  return 0;
}
