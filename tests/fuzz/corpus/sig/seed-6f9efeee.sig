"314 sell on the stop day"
B,01/06/2020
S,01/24/2020
