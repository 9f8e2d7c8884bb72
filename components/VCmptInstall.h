// The component rows of this folder in the component factory.
#pragma once

// Registers every component class of this folder with the factory (rows
// added or replaced). The runtime and the render tool call it at start-up.
void registerComponentRows();

// The system registers' effects on the screen and the components, and the
// settings start's text alpha, PLC masks and operator accounts. The runtime
// and the render tool call it before the project loads.
void registerSysRegServices();
