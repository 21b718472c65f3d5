/* The libei ideal clicker's portal session: its own remote-desktop session
 * with the pointer, started (the approval answered, by the lane's permission
 * store or its harness), and the EIS socket the portal hands out for it
 * (ConnectToEIS). With screens the session also shares every monitor, as
 * the program's session does on GNOME; without, none, as on KWin without a
 * GPU. The session lasts as long as the process. */
#ifndef BENCH_IDEAL_EIS_SESSION_H
#define BENCH_IDEAL_EIS_SESSION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The socket, or -1 with why in whyNot. */
int IdealEisSocket(int withScreens, char *whyNot, size_t size);

#ifdef __cplusplus
}
#endif

#endif
