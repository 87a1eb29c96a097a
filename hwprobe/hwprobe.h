// The probe library's exports: which operating-system family runs, and which of the supported graphics
// chips is in the machine. Thirteen C functions without arguments; the library keeps no state, so each
// may be called from any thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int GetWINDOWSOSCode(void);
int IsK100(void);
int IsK200(void);
int IsK300(void);
int IsK300Ultra(void);
int IsK300M(void);
int IsK300X(void);
int IsK400(void);
int IsK500(void);
int IsK600(void);
int IsK700(void);
int IsK700Ultra(void);
int IsK800(void);

#ifdef __cplusplus
}
#endif
