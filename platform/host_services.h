// What host_services.cpp keeps between the pc_host.h services it gives.
#pragma once

namespace pc {

// Power-on: standard error is taken to have room again.
void forget_host_reports();

}  // namespace pc
