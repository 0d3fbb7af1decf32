"314 sell on day 3, buy on day 8"
S,01/09/2020
B,01/16/2020
