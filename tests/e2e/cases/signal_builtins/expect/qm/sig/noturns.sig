"314 fifty percent turns"
