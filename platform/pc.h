// The PC as the door kit sees it, the only platform header the kit and the
// programs include: the PC's names and numbers, its services (ports, the
// interrupt flag, software interrupts, BIOS and DOS), and the few host
// operations a door of today needs beside them.
#pragma once

#include "platform/pc_host.h"
#include "platform/pc_names.h"
#include "platform/pc_services.h"
