"314 named like a fund"
B,01/13/2020
