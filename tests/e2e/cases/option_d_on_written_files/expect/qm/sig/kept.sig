"314 changes kept"
B,01/07/2020
S,01/13/2020
