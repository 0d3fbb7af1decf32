"314 buy on day 3, sell on day 8"
B,01/09/2020
S,01/16/2020
