# The Qt desktop program: brimsel_gui library and the brimsel executable.
