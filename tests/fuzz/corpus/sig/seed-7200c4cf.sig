"314 buy on day 6"
B,01/12/2016
