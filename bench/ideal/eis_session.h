/* The libei ideal clicker's portal session: its own remote-desktop session
 * with the pointer only and no screens, started (the approval answered, as
 * the lane's permission store has it), and the EIS socket the portal hands
 * out for it (ConnectToEIS). The session lasts as long as the process. */
#ifndef BENCH_IDEAL_EIS_SESSION_H
#define BENCH_IDEAL_EIS_SESSION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The socket, or -1 with why in whyNot. */
int IdealEisSocket(char *whyNot, size_t size);

#ifdef __cplusplus
}
#endif

#endif
